// Icons for long lists: each icon component builds its SVG through spread
// props and a dynamic element per path, which costs far more than a copy, so
// a list that draws a few icons a row draws each (icon, class) once and
// copies that SVG into every row.
import { mount, unmount, type Component } from 'svelte';
import type { Attachment } from 'svelte/attachments';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type IconComponent = Component<any>;

const drawn = new Map<IconComponent, Map<string, Element>>();

/** The SVG that `icon` draws with `className`, drawn on first use. */
function master(icon: IconComponent, className: string): Element {
  let byClass = drawn.get(icon);
  if (!byClass) drawn.set(icon, (byClass = new Map()));
  let svg = byClass.get(className);
  if (!svg) {
    const box = document.createElement('div');
    const instance = mount(icon, { target: box, props: { class: className } });
    svg = box.firstElementChild?.cloneNode(true) as Element | undefined;
    void unmount(instance);
    if (!svg) throw new Error('the icon drew no element');
    dropComments(svg); // the component's block anchors mean nothing in a copy
    byClass.set(className, svg);
  }
  return svg;
}

function dropComments(node: Node): void {
  for (let child = node.firstChild; child;) {
    const next = child.nextSibling;
    if (child.nodeType === Node.COMMENT_NODE) node.removeChild(child);
    else dropComments(child);
    child = next;
  }
}

/**
 * An attachment that puts a copy of the icon's SVG into its element (a
 * `display: contents` span stands where the icon component would), and
 * takes it out again when the element goes.
 */
export function iconStamp(icon: IconComponent, className = ''): Attachment<Element> {
  return (host) => {
    const svg = master(icon, className).cloneNode(true);
    host.appendChild(svg);
    return () => svg.parentNode?.removeChild(svg);
  };
}
