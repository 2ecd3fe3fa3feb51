// The program, argument vector and working folder of each start, per
// platform. The page does not quote: on Windows the backend builds cmd's line
// from this vector with one quoting function, and a second quoting pass here
// would corrupt every path.

export type Platform = 'windows' | 'macos' | 'linux';

export interface SpawnSpec {
  program: string;
  args: string[];
  cwd?: string;
  /** Written at Info before the start. */
  logLine: string;
}

/** The answer of get_platform; anything but windows and macos takes the Linux form. */
export function asPlatform(answer: unknown): Platform {
  return answer === 'windows' || answer === 'macos' ? answer : 'linux';
}

function lastSegment(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

/** The macOS application to open: the Flycast builds are app bundles. */
export function macosApplication(buildPath: string, resourcePath: string): string {
  return lastSegment(buildPath) === 'flycast' ? `${resourcePath}.app/Contents/MacOS/Flycast` : resourcePath;
}

export interface EmulatorStart {
  /** The build's path relative to the resource folder (EmulatorDefinition.path). */
  buildPath: string;
  /** That path made absolute by the path service. */
  resourcePath: string;
  /** The emulator's folder made absolute (the working folder on Windows). */
  folder: string;
  rom?: string;
  /** Already filtered launch arguments. */
  args: string[];
}

export function emulatorSpawn(platform: Platform, s: EmulatorStart): SpawnSpec {
  const rom = s.rom ? [s.rom] : [];
  if (platform === 'windows') {
    const exe = `${s.resourcePath}.exe`.replace(/\\/g, '/');
    const args = ['/C', 'start', '', exe, ...rom, ...s.args];
    return { program: 'cmd', args, cwd: s.folder, logLine: `launching ${['cmd', ...args].join(' ')}` };
  }
  if (platform === 'macos') {
    const after = [macosApplication(s.buildPath, s.resourcePath), ...rom, '--args', ...s.args, ...rom];
    return { program: 'open', args: ['-a', ...after], logLine: `launching ${after.join(' ')}` };
  }
  const after = [s.resourcePath, ...s.args, ...rom];
  return { program: 'env', args: ['--', ...after], logLine: `launching ${after.join(' ')}` };
}

/**
 * An emulator build started with nothing for it: the settings screen's
 * buttons. The Supermodel build on Windows must start in its own folder.
 */
export function bareStartSpawn(platform: Platform, buildPath: string, resourcePath: string, folder: string): SpawnSpec {
  let program: string;
  let args: string[];
  let exe: string;
  if (platform === 'windows') {
    exe = `${resourcePath}.exe`;
    program = 'cmd';
    args =
      lastSegment(buildPath) === 'supermodel' ? ['/C', 'cd', folder, '&', 'start', '', exe] : ['/C', 'start', '', exe];
  } else if (platform === 'macos') {
    exe = macosApplication(buildPath, resourcePath);
    program = 'open';
    args = ['-a', exe];
  } else {
    exe = resourcePath;
    program = 'env';
    args = ['--', exe];
  }
  return { program, args, logLine: `launching ${exe}` };
}

/** A folder in the file manager; `reveal` selects it in its parent on macOS. */
export function folderSpawn(platform: Platform, folder: string, reveal: boolean): Omit<SpawnSpec, 'logLine'> {
  if (platform === 'windows') return { program: 'explorer', args: [folder] };
  if (platform === 'macos') return { program: 'open', args: reveal ? ['-R', folder] : [folder] };
  return { program: 'xdg-open', args: [folder] };
}
