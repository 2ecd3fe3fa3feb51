// The frame-delay dialog of a Supermodel match (challenger side): opened on
// the opponent's acceptance, Start runs the host start with the chosen delay,
// Cancel rejects the opponent. Every opening and reset counts a round: a
// Start belongs to the round it was pressed in, so a host start that outlives
// its dialog sends nothing more. Runs on the page's single thread.
import { matchTexts as T } from './matchTexts';
import type { MatchDeps, MatchLobby } from './matchDeps';
import type { HostStarts } from './hostStart.svelte';
import { rejectMessage } from './messages';

/** The frame delays the dialog offers. */
export const frameDelayMin = 0;
export const frameDelayMax = 10;

/** The dialog's value is one the slider offers. */
export function frameDelayValid(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= frameDelayMin && value <= frameDelayMax;
}

/** What the frame-delay dialog draws and calls. */
export interface FrameDelayModel {
  readonly frameDelayDialogOpen: boolean;
  /** Bound to the dialog's slider and number field; null while the field holds no number. */
  frameDelay: number | null;
  /** Start is offered: a whole number 0..10 and no host start under way. */
  readonly canStart: boolean;
  cancelFrameDelay(): Promise<void>;
  /** Start: the host start with the dialog's game (or `game`), its opponent and `frameDelay`. */
  startWithFrameDelay(game?: string): Promise<void>;
}

/** What the match flow uses of the dialog. */
export interface FrameDelayDialogControl extends FrameDelayModel {
  /** The opponent of the open dialog, empty when it is closed. */
  readonly frameDelayOpponent: string;
  openFrameDelayDialog(game: string, opponent: string): void;
  resetFrameDelayDialog(): void;
}

export interface FrameDelayDeps extends Pick<MatchDeps, 'appendLog'> {
  lobby: Pick<MatchLobby, 'send' | 'setStatus'>;
  hostStarts: Pick<HostStarts, 'running' | 'hostStart'>;
  stopRelayHostWhenIdle(): Promise<void>;
}

export function createFrameDelayDialog(deps: FrameDelayDeps): FrameDelayDialogControl {
  const { lobby, hostStarts } = deps;
  let frameDelayDialogOpen = $state(false);
  let frameDelayGame = $state('');
  let frameDelayOpponent = $state('');
  let frameDelay: number | null = $state(1);
  let dialogRound = 0;

  function openFrameDelayDialog(game: string, opponent: string): void {
    dialogRound += 1;
    frameDelayGame = game;
    frameDelayOpponent = opponent;
    frameDelay = 1;
    frameDelayDialogOpen = true;
  }

  function resetFrameDelayDialog(): void {
    dialogRound += 1;
    frameDelayDialogOpen = false;
    frameDelayGame = '';
    frameDelayOpponent = '';
    frameDelay = -1;
  }

  async function cancelFrameDelay(): Promise<void> {
    frameDelayDialogOpen = false;
    if (frameDelayOpponent) lobby.send(rejectMessage(frameDelayOpponent));
    resetFrameDelayDialog();
    await deps.stopRelayHostWhenIdle();
    lobby.setStatus('active');
    deps.appendLog(T.challengeCancelled);
  }

  async function startWithFrameDelay(game: string = frameDelayGame): Promise<void> {
    const delay = frameDelay;
    if (!frameDelayDialogOpen || !frameDelayOpponent || hostStarts.running || !frameDelayValid(delay)) return;
    const round = dialogRound;
    await hostStarts.hostStart(frameDelayOpponent, game, false, delay, {
      changed: () => round !== dialogRound,
      isOpen: () => frameDelayDialogOpen,
      close: resetFrameDelayDialog,
    });
  }

  return {
    get frameDelayDialogOpen() {
      return frameDelayDialogOpen;
    },
    get frameDelayOpponent() {
      return frameDelayOpponent;
    },
    get frameDelay(): number | null {
      return frameDelay;
    },
    set frameDelay(value: number | null) {
      frameDelay = value;
    },
    get canStart() {
      return !hostStarts.running && frameDelayValid(frameDelay);
    },
    openFrameDelayDialog,
    resetFrameDelayDialog,
    cancelFrameDelay,
    startWithFrameDelay,
  };
}
