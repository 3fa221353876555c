// The content address of a clip. It is no security boundary: it only has to stay stable for a stored clip and
// never collide with the clip it replaced, so where no digest is available a random value stands in.

const hex = (bytes: Uint8Array): string => Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");

const randomHex = (): string => {
  const bytes = new Uint8Array(32);
  try {
    crypto.getRandomValues(bytes);
  } catch {
    for (let index = 0; index < bytes.length; index += 1) bytes[index] = Math.floor(Math.random() * 256);
  }
  return hex(bytes);
};

export async function sha256Hex(bytes: Uint8Array<ArrayBuffer>): Promise<string> {
  try {
    if (!globalThis.crypto?.subtle) return randomHex();
    return hex(new Uint8Array(await crypto.subtle.digest("SHA-256", bytes)));
  } catch {
    return randomHex();
  }
}
