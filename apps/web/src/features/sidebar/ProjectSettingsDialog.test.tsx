import { cleanup, fireEvent, render, screen, waitFor } from "@solidjs/testing-library";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ProjectSettingsDialog, type ProjectGroup } from "./ProjectActions.tsx";

afterEach(cleanup);

const member = { environmentId: "env-1", id: "project-1", title: "Alpha", workspaceRoot: "/work/alpha", environmentLabel: null };
const group = {
  ...member,
  projectKey: "key-alpha",
  displayName: "Alpha",
  memberProjects: [member],
  memberProjectRefs: [{ environmentId: "env-1", projectId: "project-1" }],
} as unknown as ProjectGroup;

const mount = () => {
  const renameProject = vi.fn(async () => undefined);
  const actions = { renameProject, removeProjects: vi.fn(async () => undefined) } as unknown as Parameters<typeof ProjectSettingsDialog>[0]["actions"];
  render(() => <ProjectSettingsDialog group={group} onClose={() => undefined} actions={actions} />);
  return { renameProject };
};

describe("the project settings dialog's name field", () => {
  it.each([
    { typed: "Beta", sent: "Beta", shown: "Beta" },
    // refused with a warning: the field goes back to the name the project keeps
    { typed: "   ", sent: "   ", shown: "Alpha" },
  ])("Enter with $typed sends it and leaves the field for the dialog", async ({ typed, sent, shown }) => {
    const { renameProject } = mount();
    const field = (await screen.findByLabelText("Project name in current environment")) as HTMLInputElement;
    field.focus();
    fireEvent.input(field, { target: { value: typed } });
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(renameProject).toHaveBeenCalledTimes(1));
    expect(renameProject).toHaveBeenCalledWith(member, sent);
    expect(field.value).toBe(shown);
    expect(document.activeElement).toBe(screen.getByTestId("project-settings-dialog"));
  });
});
