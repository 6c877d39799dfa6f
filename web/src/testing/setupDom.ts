// jsdom lays nothing out: scrolling into view and pointer capture are no-ops there.
const element: Partial<Element> = Element.prototype;
element.scrollIntoView ??= () => undefined;
element.setPointerCapture ??= () => undefined;
element.releasePointerCapture ??= () => undefined;
element.hasPointerCapture ??= () => false;
