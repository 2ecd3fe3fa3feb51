// A single-page app: the desktop shell serves index.html for every path.
export const ssr = false;
export const prerender = false;
