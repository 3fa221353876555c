// The accounts panel's small rules: when a pasted sign-in code can be sent, the label a new account is sent with,
// and the question asked before an account leaves the pool.

/** "Add to pool" needs a begun sign-in, a pasted CODE#STATE and nothing running. */
export const canCompleteAccountLogin = (state: { readonly url: string | null; readonly code: string; readonly busy: boolean }): boolean =>
  state.url !== null && state.code.includes("#") && !state.busy;

/** A label is sent only when something is left after trimming. */
export const accountLabelInput = (label: string): { readonly label?: string } => (label.trim() === "" ? {} : { label: label.trim() });

export const removeAccountConfirmMessage = (label: string): string =>
  `Remove ${label} from the QLIX pool? Its login stays valid elsewhere; only the pool forgets it.`;
