// Elements built from parts, never from markup: the file's name and the
// figures that go into them are the user's.

/**
 * @param {string} tag
 * @param {Object<string, string>} [attributes]
 * @param {(Node | string)[]} [children] text is added as text
 * @returns {HTMLElement}
 */
export function element(tag, attributes = {}, children = []) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  node.append(...children);
  return node;
}
