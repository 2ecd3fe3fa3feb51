export * from './definitions';
export * from './commandLine';
export * from './platformCommands';
export * from './launchContext';
export * from './launch';
