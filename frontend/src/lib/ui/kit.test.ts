import { describe, expect, it } from 'vitest';
import { render } from '@testing-library/svelte';
import { createRawSnippet, mount, unmount } from 'svelte';
import { fireEvent } from '@testing-library/svelte';
import Swords from '@lucide/svelte/icons/swords';
import { Badge, Button, iconStamp, mergeClassNames, PlainAvatar, Progress } from '$lib/ui';
import AvatarImage from './avatar/AvatarImage.svelte';

const text = (t: string) => createRawSnippet(() => ({ render: () => `<span>${t}</span>` }));

describe('mergeClassNames', () => {
  it.each([
    [['px-2 py-1', 'px-4'], 'py-1 px-4'],
    [['bg-primary hover:bg-primary/90', 'bg-green-900 hover:bg-green-600'], 'bg-green-900 hover:bg-green-600'],
    [['bg-primary hover:bg-primary/90', 'bg-green-900'], 'hover:bg-primary/90 bg-green-900'],
    [['text-sm', { 'font-bold': true, hidden: false }, ['mt-2', undefined]], 'text-sm font-bold mt-2'],
    [['focus-visible:ring-1', 'focus-visible:ring-2 ring-1'], 'focus-visible:ring-2 ring-1'],
    [['sm:flex-row flex-col', 'sm:flex-col'], 'flex-col sm:flex-col'],
  ])('%j -> %s', (input, expected) => {
    expect(mergeClassNames(...(input as any[]))).toBe(expected);
  });
});

describe('Button and Badge', () => {
  it('has the default look unless the caller replaces a conflicting class', () => {
    const plain = render(Button, { props: { children: text('Go') } });
    const b = plain.getByRole('button');
    expect(b.getAttribute('type')).toBe('button');
    expect(b.className).toContain('bg-primary');
    expect(b.className).toContain('h-9');
    const green = render(Button, {
      props: { class: 'bg-green-900 hover:bg-green-600', size: 'sm', children: text('Accept') },
    });
    const g = green.getAllByRole('button')[1];
    expect(g.className).toContain('bg-green-900');
    expect(g.className).not.toContain('bg-primary');
    expect(g.className).not.toContain('hover:bg-primary/90');
    expect(g.className).toContain('h-8');
  });

  it('Badge is a link only with href', () => {
    const link = render(Badge, { props: { href: 'https://example.org', children: text('x') } });
    expect(link.container.querySelector('a')?.getAttribute('href')).toBe('https://example.org');
    const plain = render(Badge, { props: { variant: 'outline', children: text('y') } });
    expect(plain.container.querySelector('a')).toBeNull();
    expect(plain.container.querySelector('span.text-foreground')).not.toBeNull();
  });
});

describe('Progress', () => {
  it.each([
    [{ value: 0 }, 'translateX(-100%)'],
    [{ value: 50 }, 'translateX(-50%)'],
    [{ value: 100 }, 'translateX(-0%)'],
    [{}, 'translateX(-100%)'],
    [{ value: 300, max: 1000 }, 'translateX(-70%)'],
    [{ value: 1200, max: 1000 }, 'translateX(-0%)'],
  ])('%j shifts the indicator by %s', (props, transform) => {
    const { getAllByTestId } = render(Progress, { props });
    expect(getAllByTestId('progress-indicator').at(-1)!.getAttribute('style')).toContain(transform);
  });
});

describe('AvatarImage', () => {
  it.each([
    ['active', ['rounded-full', 'bg-green-400', 'opacity-100']],
    ['away', ['bg-red-400', 'opacity-100']],
    ['in-game', ['rotate-45', 'bg-orange-400', 'opacity-100']],
    ['waiting', ['opacity-0']],
    [undefined, ['opacity-0']],
  ])('status %s draws its marker', (status, classes) => {
    const { getAllByTestId } = render(AvatarImage, { props: { src: '', alt: 'bob', status } });
    const marker = getAllByTestId('avatar-status').at(-1)!;
    for (const c of classes) expect(marker.className).toContain(c);
    expect(marker.getAttribute('title')).toBe(status ?? '');
  });

  it("the marker's border follows the desktop's colour scheme, not the dark class", () => {
    const { getAllByTestId } = render(AvatarImage, { props: { src: '', alt: 'bob', status: 'active' } });
    const classes = getAllByTestId('avatar-status').at(-1)!.className.split(/\s+/);
    expect(classes).toContain('border-white');
    expect(classes).toContain('[@media(prefers-color-scheme:dark)]:border-gray-800');
    expect(classes.filter((c) => c.startsWith('dark:'))).toEqual([]);
  });

  it('an empty src shows the black placeholder with the alt as its label', () => {
    const { getAllByTestId } = render(AvatarImage, { props: { src: '', alt: 'no picture' } });
    const placeholder = getAllByTestId('avatar-placeholder').at(-1)!;
    expect(placeholder.className).toContain('bg-black');
    expect(placeholder.getAttribute('aria-label')).toBe('no picture');
  });
});

describe('PlainAvatar', () => {
  it('draws the marker and the placeholder as the kit pair does', () => {
    for (const status of ['active', 'away', 'in-game', 'waiting', undefined]) {
      const kit = render(AvatarImage, { props: { src: '', alt: 'bob', status } });
      const plain = render(PlainAvatar, { props: { src: '', alt: 'bob', status } });
      const marker = (r: typeof kit) => r.getAllByTestId('avatar-status').at(-1)!;
      expect(marker(plain).className).toBe(marker(kit).className);
      expect(marker(plain).getAttribute('title')).toBe(status ?? '');
      expect(plain.getAllByTestId('avatar-placeholder').at(-1)!.getAttribute('aria-label')).toBe('bob');
    }
  });

  it('shows the picture once it has loaded, and hides it again when a new one fails', async () => {
    const { container, rerender } = render(PlainAvatar, { props: { src: 'https://example.test/a.png', alt: 'ann' } });
    const img = container.querySelector('img')!;
    expect(img.style.display).toBe('none');
    await fireEvent.load(img);
    expect(img.style.display).toBe('');
    await rerender({ src: 'https://example.test/b.png', alt: 'ann' });
    expect(img.style.display).toBe('none'); // not the old picture's state
    await fireEvent.error(img);
    expect(img.style.display).toBe('none');
  });
});

describe('iconStamp', () => {
  it("puts the icon component's own SVG into its element, and takes it out again", () => {
    const box = document.createElement('div');
    const drawn = mount(Swords, { target: box, props: { class: 'h-4 w-4' } });
    const host = document.createElement('span');
    const stamp = iconStamp(Swords, 'h-4 w-4');
    const undo = stamp(host);
    const again = document.createElement('span');
    stamp(again);
    expect(host.innerHTML).toBe(box.innerHTML.replace(/<!--[^]*?-->/g, ''));
    expect(host.innerHTML).toContain('lucide-swords');
    expect(again.firstElementChild).not.toBe(host.firstElementChild); // a copy for each element
    (undo as () => void)();
    expect(host.innerHTML).toBe('');
    void unmount(drawn);
  });
});
