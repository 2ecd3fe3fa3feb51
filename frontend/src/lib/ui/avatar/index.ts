export { default as Avatar } from './Avatar.svelte';
export { default as AvatarImage } from './AvatarImage.svelte';
export { default as PlainAvatar } from './PlainAvatar.svelte';
