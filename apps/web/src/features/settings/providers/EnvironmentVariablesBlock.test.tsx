import { cleanup, render, screen } from "@solidjs/testing-library";
import { afterEach, expect, it } from "vitest";
import { EnvironmentVariablesBlock } from "./EnvironmentVariablesBlock.tsx";

afterEach(cleanup);

it("lists the variables in the kit's table, one row each under the four columns", () => {
  render(() => (
    <EnvironmentVariablesBlock
      variables={[
        { name: "API_BASE", value: "https://example.test", sensitive: false },
        { name: "TOKEN", value: "", sensitive: true, valueRedacted: true },
      ]}
      onPublish={() => undefined}
    />
  ));
  const table = screen.getByRole("table");
  expect(table.getAttribute("data-slot")).toBe("table");
  expect(table.parentElement?.getAttribute("data-slot")).toBe("table-container");
  expect([...table.querySelectorAll('[data-slot="table-head"]')].map((head) => head.textContent)).toEqual(["Variable", "Value", "Sensitive", ""]);
  const rows = table.querySelectorAll('[data-slot="table-body"] [data-slot="table-row"]');
  expect(rows).toHaveLength(2);
  expect((screen.getByRole("textbox", { name: "Environment variable name 1" }) as HTMLInputElement).value).toBe("API_BASE");
  expect(screen.getByLabelText("Environment variable value 2").getAttribute("placeholder")).toBe("Stored secret - enter a new value to replace");
});
