// Home: the index route's start page (the dashboard, or the landing that opens a new thread on the most recently
// active project) and the thread view's state when no thread is open.
export { ButtonLink, type ButtonLinkProps } from "./ButtonLink.tsx";
export { DraftLanding, HomeIndex, openAddProject, type HomeNavigation } from "./HomeIndex.tsx";
export { NoActiveThreadState } from "./NoActiveThreadState.tsx";
export { createMostRecentProject, type MostRecentProject } from "./createMostRecentProject.ts";
