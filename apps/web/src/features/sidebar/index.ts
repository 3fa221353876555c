// The thread sidebar: projects and their threads, pinned, snoozed and settled shelves, agent rows, search,
// selection and project actions, and the settings navigation shown in its place on settings pages.

export { resolveThreadStatusPill } from "./Sidebar.logic.ts";
export { resolveSidebarV2Status } from "./Sidebar.logic.ts";
