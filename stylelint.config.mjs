// The standard rules, less those about layout that fight the sheet's way of
// writing a short rule on one line and grouping related rules and comments
// without blank lines between them.
export default {
  extends: ['stylelint-config-standard'],
  rules: {
    // `.x { a: 1; b: 2; }` on one line is how the sheet writes a short rule.
    'declaration-block-single-line-max-declarations': null,
    // Rules about one element follow each other without a blank line; blank
    // lines part the groups.
    'rule-empty-line-before': null,
    // A comment sits right above the declaration or rule it explains.
    'comment-empty-line-before': null,
    // `color-scheme` and the custom properties form one block.
    'custom-property-empty-line-before': null,
  },
};
