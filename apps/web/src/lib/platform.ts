export { isMacPlatform } from "@kavri/shared/keybindings";
export const isWindowsPlatform = (platform: string): boolean => /^win(dows)?/i.test(platform);
