import type { JSX } from "solid-js";

/** The visually hidden native inputs beside the drawn checkbox, switch and radio. */
export const VISUALLY_HIDDEN_INPUT_STYLE: JSX.CSSProperties = {
  "clip-path": "inset(50%)",
  overflow: "hidden",
  "white-space": "nowrap",
  border: "0",
  padding: "0",
  width: "1px",
  height: "1px",
  margin: "-1px",
  position: "fixed",
  top: "0",
  left: "0",
};
