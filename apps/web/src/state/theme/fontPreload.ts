// Preloads the latin files of the interface's two own faces, so the first paint after the boot splash already draws
// with them. The addresses are the stylesheet's own (the same files its font-face rules name).
import interLatin from "@fontsource-variable/inter/files/inter-latin-wght-normal.woff2?url";
import jetBrainsMonoLatin from "@fontsource-variable/jetbrains-mono/files/jetbrains-mono-latin-wght-normal.woff2?url";

export const INTERFACE_FONT_FILES: ReadonlyArray<string> = [interLatin, jetBrainsMonoLatin];

export const preloadInterfaceFonts = (doc: Document = document): void => {
  for (const href of INTERFACE_FONT_FILES) {
    const present = [...doc.head.querySelectorAll<HTMLLinkElement>("link[rel='preload'][as='font']")].some((link) => link.getAttribute("href") === href);
    if (present) continue;
    const link = doc.createElement("link");
    for (const [name, value] of [["rel", "preload"], ["as", "font"], ["type", "font/woff2"], ["crossorigin", "anonymous"], ["href", href]]) {
      link.setAttribute(name!, value!);
    }
    doc.head.append(link);
  }
};
