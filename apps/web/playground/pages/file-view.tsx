import { createSignal, Show } from "solid-js";
import { FileCodeView } from "../../src/features/diff/FileCodeView.tsx";

/**
 * One file in the file view, in a panel-sized scroller, made when "Open the file" is pressed: the first press on a
 * fresh page makes it while the page still loads the code theme, grammars and workers. Configured by the query:
 * `lines` (default 2,000), `editable` ("1"), `reveal` (a line to open at).
 */
export default function FileViewPage() {
  const params = new URLSearchParams(location.search);
  const lines = Number(params.get("lines") ?? 2000);
  const reveal = params.get("reveal");
  const contents = Array.from({ length: lines }, (_, n) => `export const value${n + 1} = ${n + 1}; // line ${n + 1}\n`).join("");
  const [open, setOpen] = createSignal(false);
  return (
    <div class="flex flex-col items-start gap-2 p-2">
      <button type="button" class="rounded border border-border px-2 py-1 text-sm" onClick={() => setOpen(true)}>
        Open the file
      </button>
      {/* the file starts right at the scroller's top edge, as in the panel */}
      <div style={{ border: "1px solid var(--border)" }}>
        <div id="file-view" data-file-scroll="" style={{ width: "540px", height: "800px", overflow: "auto" }}>
          <Show when={open()}>
            <FileCodeView
              path="src/generated/values.ts"
              contents={contents}
              editable={params.get("editable") === "1"}
              wrap={false}
              reveal={reveal ? { line: Number(reveal), requestId: 1 } : null}
              onChange={() => undefined}
            />
          </Show>
        </div>
      </div>
    </div>
  );
}
