// The avatar's status marker: active = green circle, away = red square,
// in-game = orange diamond, anything else invisible.
export function statusMarkerClass(status: string | undefined): string {
  switch (status) {
    case 'active':
      return 'rounded-full bg-green-400 opacity-100';
    case 'away':
      return 'bg-red-400 opacity-100';
    case 'in-game':
      return 'rotate-45 bg-orange-400 opacity-100';
    default:
      return 'opacity-0';
  }
}
