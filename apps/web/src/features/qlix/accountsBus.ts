// Any screen can ask for the accounts surface; the pool workspace decides where it opens.
export const OPEN_QLIX_ACCOUNTS_EVENT = "kavricode:open-qlix-accounts";

export const openQlixAccounts = (): void => void window.dispatchEvent(new CustomEvent(OPEN_QLIX_ACCOUNTS_EVENT));

export const onOpenQlixAccounts = (listener: () => void): (() => void) => {
  const handler = () => listener();
  window.addEventListener(OPEN_QLIX_ACCOUNTS_EVENT, handler);
  return () => window.removeEventListener(OPEN_QLIX_ACCOUNTS_EVENT, handler);
};
