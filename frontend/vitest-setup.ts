import '@testing-library/jest-dom/vitest';

// jsdom has no matchMedia nor getAnimations; the toaster, the multi-select and
// the settings screen's widgets ask them while their modules load, so they are
// set here, before any test file's imports run. Node-environment suites have no
// window at all.
if (typeof window !== 'undefined') {
  window.matchMedia ??= ((query: string) => ({
    matches: false,
    media: query,
    onchange: null,
    addEventListener() {},
    removeEventListener() {},
    addListener() {},
    removeListener() {},
    dispatchEvent: () => false,
  })) as unknown as typeof window.matchMedia;
  Element.prototype.getAnimations ??= () => [];
}
