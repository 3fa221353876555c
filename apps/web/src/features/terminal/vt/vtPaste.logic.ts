const PASTE_START = "\x1b[200~";
const PASTE_END = "\x1b[201~";

/**
 * A paste as the program must receive it. Line ends become carriage returns, as typed Enter keys would. With bracketed
 * paste on, the text is framed by the start and end markers; an end marker inside the text is removed so the pasted
 * text cannot end the frame early and have the rest run as typed input.
 */
export const encodeVtPaste = (text: string, bracketed: boolean): string => {
  if (text === "") return "";
  const lines = text.replace(/\r\n?|\n/g, "\r");
  if (!bracketed) return lines;
  return `${PASTE_START}${lines.split(PASTE_END).join("")}${PASTE_END}`;
};
