// A 16-bit mono PCM WAV writer: every chime, built in or the user's own, plays as such a file.

const HEADER_BYTES = 44;

/** The whole file in a plain byte buffer, ready to wrap in a blob. */
export function encodeWavMono(samples: ArrayLike<number>, sampleRate: number): Uint8Array<ArrayBuffer> {
  if (!Number.isFinite(sampleRate) || sampleRate <= 0) throw new Error(`A WAV sample rate must be positive, received ${sampleRate}.`);
  const dataLength = samples.length * 2;
  const bytes = new Uint8Array(new ArrayBuffer(HEADER_BYTES + dataLength));
  const view = new DataView(bytes.buffer);
  const text = (offset: number, value: string) => {
    for (let index = 0; index < value.length; index += 1) view.setUint8(offset + index, value.charCodeAt(index));
  };
  text(0, "RIFF");
  view.setUint32(4, 36 + dataLength, true);
  text(8, "WAVE");
  text(12, "fmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  text(36, "data");
  view.setUint32(40, dataLength, true);
  for (let index = 0; index < samples.length; index += 1) {
    const value = Math.min(1, Math.max(-1, samples[index]!));
    // one more negative 16-bit value than positive: full-scale positive stays 32767 and never wraps
    view.setInt16(HEADER_BYTES + index * 2, Math.round(value < 0 ? value * 32_768 : value * 32_767), true);
  }
  return bytes;
}
