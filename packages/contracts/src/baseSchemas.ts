import { Schema } from "effect";

/** Text with white space removed at both ends, when decoding and when encoding. */
export const TrimmedString = Schema.Trim;
