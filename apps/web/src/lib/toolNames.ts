// How the interface names an agent's tool to the user.

/** An MCP tool's name as its server and tool ("mcp__github__create_issue" reads "github create_issue"); null otherwise. */
export function mcpToolLabel(name: string): string | null {
  if (!name.startsWith("mcp__")) return null;
  const rest = name.slice("mcp__".length);
  const split = rest.indexOf("__");
  if (split <= 0) return null;
  const tool = rest.slice(split + 2);
  return tool === "" ? null : `${rest.slice(0, split)} ${tool}`;
}
