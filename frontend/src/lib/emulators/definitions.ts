// The two netplay emulator builds shipped in the resource folder, their
// command-line templates, and which one plays a game.
import type { RomEntry } from '$lib/roms/types';

export interface EmulatorCommand {
  name: string;
  arg: string; // the command-line template
}

export interface EmulatorDefinition {
  name: string;
  /** The executable, relative to the resource folder, "/"-separated, without extension. */
  path: string;
  /** In the fixed order Test, Host, Join, Replay; launches pick by position. */
  cmds: EmulatorCommand[];
}

export const TEST = 0;
export const HOST = 1;
export const JOIN = 2;
export const REPLAY = 3;

export const flycastEmulator: EmulatorDefinition = {
  name: 'flycast',
  path: 'emulator/flycast-mirel/flycast',
  cmds: [
    { name: 'Test', arg: '-config network:GGPO=no -config mirel:TestGame=yes -config mirel:RecordMatches=yes' },
    {
      name: 'Host',
      arg:
        '-config network:GGPO=yes -config mirel:DelaySelect=yes -config network:ActAsServer=yes ' +
        '-config network:server=RELAYIP -config network:GGPOPort=SOURCEPORT -config network:GGPORemotePort=TARGETPORT ' +
        '-config mirel:PlayerName=PLAYERNAME -config mirel:RecordMatches=yes',
    },
    {
      name: 'Join',
      arg:
        '-config network:GGPO=yes -config mirel:DelaySelect=yes -config network:ActAsServer=no ' +
        '-config network:server=RELAYIP -config network:GGPOPort=SOURCEPORT -config network:GGPORemotePort=TARGETPORT ' +
        '-config mirel:PlayerName=PLAYERNAME -config mirel:RecordMatches=yes',
    },
    // Carried for completeness; a replay launch builds its list from the path itself.
    {
      name: 'Replay',
      arg: '-config network:GGPO=no -config mirel:RecordMatches=no -config mirel:Replay=yes -config mirel:ReplayFilename="REPLAYFILENAME"',
    },
  ],
};

export const supermodelEmulator: EmulatorDefinition = {
  name: 'supermodel',
  path: 'emulator/supermodel-mirel/supermodel',
  cmds: [
    { name: 'Test', arg: '-ppc-frequency=0 -true-hz' },
    {
      name: 'Host',
      arg: '-netplay -delay=SELDELAY -source-port=SOURCEPORT -target-port=TARGETPORT -host -ppc-frequency=0 -true-hz',
    },
    {
      name: 'Join',
      arg: '-netplay -delay=SELDELAY -source-port=SOURCEPORT -target-port=TARGETPORT -target-ip=RELAYIP -ppc-frequency=0 -true-hz',
    },
    { name: 'Replay', arg: '-replay-file=REPLAYFILENAME' },
  ],
};

/** Appended for a match played with a player card. */
export const cardArgs: readonly string[] = ['-config', 'mirel:AutoLoadNetState=no', '-config', 'mirel:CardStart=yes'];

/** The Flycast build streams the match to the lobby server profile's spectator host. */
export function flycastExtraArgs(def: EmulatorDefinition, spectatorHost: string): string[] {
  return def.name === flycastEmulator.name ? ['-config', `mirel:SpectatorIP=${spectatorHost}`] : [];
}

/** Flycast when a Flycast ROM has the label (or no ROM does), else Supermodel when one of its ROMs has it. */
export function emulatorForGame(
  game: string,
  flycastRoms: readonly RomEntry[],
  supermodelRoms: readonly RomEntry[],
): EmulatorDefinition {
  if (flycastRoms.some((r) => r.label === game)) return flycastEmulator;
  if (supermodelRoms.some((r) => r.label === game)) return supermodelEmulator;
  return flycastEmulator;
}

/** The bundle folder (`flycast-mirel`, `supermodel-mirel`): what terminate_emulator takes. */
export function emulatorFolderName(def: EmulatorDefinition): string {
  return def.path.split('/')[1] ?? '';
}
