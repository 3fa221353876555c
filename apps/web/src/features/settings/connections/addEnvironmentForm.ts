// The add-environment dialog's form, made once by the page so that other sections (the account machine rows) can
// open it prefilled. Its fields survive closing and reopening the dialog; a successful add empties them.
import { createSignal, type Accessor } from "solid-js";

export type AddEnvironmentMode = "remote" | "ssh";

export interface AddEnvironmentForm {
  readonly open: Accessor<boolean>;
  readonly setOpen: (open: boolean) => void;
  readonly mode: Accessor<AddEnvironmentMode>;
  readonly setMode: (mode: AddEnvironmentMode) => void;
  readonly host: Accessor<string>;
  readonly setHost: (text: string) => void;
  readonly pairingCode: Accessor<string>;
  readonly setPairingCode: (text: string) => void;
  readonly sshHost: Accessor<string>;
  readonly setSshHost: (text: string) => void;
  readonly sshUsername: Accessor<string>;
  readonly setSshUsername: (text: string) => void;
  readonly sshPort: Accessor<string>;
  readonly setSshPort: (text: string) => void;
  readonly error: Accessor<string | null>;
  readonly setError: (error: string | null) => void;
  readonly openForRemoteHost: (host: string) => void;
  readonly clearFields: () => void;
  readonly clearSshFields: () => void;
}

export function createAddEnvironmentForm(): AddEnvironmentForm {
  const [open, setOpen] = createSignal(false);
  const [mode, setMode] = createSignal<AddEnvironmentMode>("remote");
  const [host, setHost] = createSignal("");
  const [pairingCode, setPairingCode] = createSignal("");
  const [sshHost, setSshHost] = createSignal("");
  const [sshUsername, setSshUsername] = createSignal("");
  const [sshPort, setSshPort] = createSignal("");
  const [error, setError] = createSignal<string | null>(null);
  const clearSshFields = () => {
    setSshHost("");
    setSshUsername("");
    setSshPort("");
  };
  return {
    open,
    setOpen,
    mode,
    setMode,
    host,
    setHost,
    pairingCode,
    setPairingCode,
    sshHost,
    setSshHost,
    sshUsername,
    setSshUsername,
    sshPort,
    setSshPort,
    error,
    setError,
    openForRemoteHost: (text) => {
      setMode("remote");
      setHost(text);
      setPairingCode("");
      setError(null);
      setOpen(true);
    },
    clearFields: () => {
      setHost("");
      setPairingCode("");
      clearSshFields();
    },
    clearSshFields,
  };
}
