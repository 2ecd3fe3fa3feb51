import { afterEach, beforeEach, expect, it } from 'vitest';
import { render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { installFakeBridge, type FakeBridge } from '$lib/testing/fakeBridge';
import VersionLabelProbe from '$lib/testing/VersionLabelProbe.svelte';
import { createAppVersion } from './version.svelte';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge({ get_version: () => '0.1.26' });
});
afterEach(() => bridge.uninstall());

it('a label drawn before the version is known redraws once it arrives', async () => {
  const version = createAppVersion();
  const { getByTestId } = render(VersionLabelProbe, { props: { version } });
  expect(getByTestId('version-label').textContent).toBe('v0.0.0');
  await version.load();
  await tick();
  expect(version.value).toBe('0.1.26');
  expect(getByTestId('version-label').textContent).toBe('v0.1.26');
});
