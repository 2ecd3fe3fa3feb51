export * from './types';
export * from './labels';
export * from './games';
export * from './scan';
export * from './texts';
