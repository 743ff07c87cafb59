// ESLint's recommended rules over the page's script (a plain browser script),
// its modules, its tests and the Node scripts beside them.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['build/', 'dist/', 'screenshots/'] },
  js.configs.recommended,
  {
    files: ['web/app.js'],
    languageOptions: { sourceType: 'script', globals: globals.browser },
  },
  {
    // The model check's modules run in the page, in a worker and in Node.
    files: ['web/check/**/*.js'],
    languageOptions: { sourceType: 'module', globals: { ...globals.browser, ...globals.worker } },
  },
  {
    files: ['tests/browser/**/*.js', 'tests/modules/**/*.js', 'scripts/**/*.mjs', 'bench/*.mjs', '*.config.js', '*.config.mjs'],
    languageOptions: { sourceType: 'module', globals: globals.node },
  },
  {
    // These run in Node, but the functions they hand to page.evaluate run in
    // the page.
    files: ['tests/browser/**/*.js', 'scripts/screenshots.mjs', 'bench/page.mjs', 'bench/mesh_page.mjs', 'bench/mesh_view.mjs'],
    languageOptions: { globals: globals.browser },
  },
];
