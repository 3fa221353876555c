import { render, screen } from "@solidjs/testing-library";
import { expect, test } from "vitest";
import { App } from "./EnvironmentStatusList.tsx";

test("renders the application name", () => {
  render(() => <App />);
  expect(screen.getByText("KavriCode")).toBeTruthy();
});
