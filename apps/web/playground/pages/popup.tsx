import { TestPopup } from "../fixtures/test-popup.tsx";

/** Anchored positioning: flipping, collision padding, device-pixel snapping and the press-down trigger. */
export default function PopupPage() {
  return (
    <div class="relative h-[600px] p-6">
      <div class="flex gap-3">
        <TestPopup id="press" label="Press-down menu" pressDown>
          <p>Opened on press</p>
        </TestPopup>
        <TestPopup id="right" label="Popover (right)" options={{ side: "right", sideOffset: 4, fallbackAxisSide: "end" }}>
          <p>Beside the trigger</p>
        </TestPopup>
        <TestPopup id="inline" label="Submenu (inline end)" options={{ side: "inline-end", align: "start", fallbackAxisSide: "end" }}>
          <p>At the inline end</p>
        </TestPopup>
      </div>
      <div style={{ position: "absolute", left: "10.3px", top: "120px", width: "100.3px" }}>
        <TestPopup id="snap" label="Snapped" triggerClass="w-full border" options={{ side: "bottom", align: "start", sideOffset: 3 }}>
          <p>Half pixels</p>
        </TestPopup>
      </div>
      <div style={{ position: "absolute", right: "0px", top: "200px" }}>
        <TestPopup id="edge" label="At the edge" options={{ side: "bottom", align: "center" }} popupClass="dropdown-glass h-20 w-64 rounded-lg p-2">
          <p>Shifted in</p>
        </TestPopup>
      </div>
      <div style={{ position: "absolute", left: "200px", bottom: "10px" }}>
        <TestPopup id="flip" label="Near the bottom" options={{ side: "bottom", sideOffset: 8 }} popupClass="dropdown-glass h-[200px] max-h-(--available-height) w-48 overflow-auto rounded-lg p-2">
          <p>Flipped to the top</p>
        </TestPopup>
      </div>
    </div>
  );
}
