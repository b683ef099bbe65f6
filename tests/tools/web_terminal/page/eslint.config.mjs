// The phone page's linter: ESLint's recommended rules and a few that catch what a page
// for phones trips over. Run from the page's folder (see check-page).
import js from '@eslint/js';

// What the page uses of the browser; anything else undeclared is a mistake.
const browser = Object.fromEntries(
  ['atob', 'btoa', 'clearInterval', 'clearTimeout', 'console', 'crypto', 'document', 'history',
   'localStorage', 'location', 'navigator', 'setInterval', 'setTimeout', 'URLSearchParams',
   'WebSocket', 'window'].map((name) => [name, 'readonly']));

export default [
  { ignores: ['vendor/**'] },
  js.configs.recommended,
  {
    files: ['**/*.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: browser },
    rules: {
      eqeqeq: 'error',
      'no-implicit-globals': 'error',
      'no-shadow': 'error',
      'no-var': 'error',
      'prefer-const': 'error',
      'no-unused-vars': ['error', { args: 'all', argsIgnorePattern: '^_' }],
    },
  },
];
