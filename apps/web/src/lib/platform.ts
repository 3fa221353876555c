export const isMacPlatform = (platform: string): boolean => /mac|iphone|ipad|ipod/i.test(platform);
export const isWindowsPlatform = (platform: string): boolean => /^win(dows)?/i.test(platform);
