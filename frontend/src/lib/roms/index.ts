export * from './types';
export * from './labels';
export * from './games';
