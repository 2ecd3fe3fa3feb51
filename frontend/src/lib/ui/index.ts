// The page's interface component kit.
export { mergeClassNames } from './utils';
export { default as Button } from './button/Button.svelte';
export { buttonVariants } from './button/variants';
export { default as Badge } from './badge/Badge.svelte';
export { badgeVariants } from './badge/variants';
export { default as Input } from './input/Input.svelte';
export { default as Label } from './label/Label.svelte';
export { default as Checkbox } from './checkbox/Checkbox.svelte';
export { default as Slider } from './slider/Slider.svelte';
export { default as Progress } from './progress/Progress.svelte';
export * from './tabs';
export * from './table';
export * from './alert-dialog';
export * from './card';
export * from './avatar';
export * from './dropdown-menu';
export { iconStamp } from './icon/stamp';
