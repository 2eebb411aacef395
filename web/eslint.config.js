import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import { createTypeScriptImportResolver } from 'eslint-import-resolver-typescript';
import { importX } from 'eslint-plugin-import-x';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

// The lazily loaded modules: they meet only through route addresses, web/core and the few shared
// components other modules embed, listed here by folder.
const modules = ['home', 'view360', 'insights', 'foundry', 'modeler', 'manage', 'campaigns'];
const sharedComponents = [
  // The field configuration editor: the Foundry's column dialogs embed it.
  'modeler/field-config',
];

/**
 * @param {string} name
 * @returns {import('eslint').Linter.Config}
 */
function moduleBoundary(name) {
  const others = modules.filter((other) => other !== name);
  return {
    files: [`${name}/**/*.{ts,tsx}`],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: others.map((other) => {
            const open = sharedComponents
              .filter((shared) => shared.startsWith(`${other}/`))
              .map((shared) => `(?!${shared.slice(other.length + 1)}/)`)
              .join('');
            return {
              regex: `(^|/)${other}/${open}`,
              message: 'Modules meet only through route addresses, web/core and shared components.',
            };
          }),
        },
      ],
    },
  };
}

export default defineConfig(
  { ignores: ['dist/', 'node_modules/', 'playwright-report/', 'test-results/'] },
  {
    extends: [
      js.configs.recommended,
      tseslint.configs.strictTypeChecked,
      tseslint.configs.stylisticTypeChecked,
    ],
    languageOptions: {
      parserOptions: {
        projectService: true,
        tsconfigRootDir: import.meta.dirname,
      },
    },
    plugins: { 'import-x': importX },
    settings: {
      // The cycle check parses every imported file itself: without these it cannot read TypeScript
      // and silently finds no cycle.
      'import-x/extensions': ['.ts', '.tsx', '.js', '.mjs'],
      'import-x/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
      'import-x/resolver-next': [createTypeScriptImportResolver({ alwaysTryTypes: true })],
    },
    rules: {
      'import-x/no-cycle': 'error',
      'import-x/no-self-import': 'error',
      'import-x/no-duplicates': 'error',
      'import-x/first': 'error',
      '@typescript-eslint/consistent-type-imports': ['error', { fixStyle: 'inline-type-imports' }],
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_' },
      ],
      '@typescript-eslint/restrict-template-expressions': ['error', { allowNumber: true }],
    },
  },
  {
    files: ['**/*.{ts,tsx}'],
    ignores: ['vite.config.ts', 'e2e/**'],
    extends: [reactHooks.configs.flat['recommended-latest']],
    languageOptions: { globals: globals.browser },
  },
  {
    // Named exports only in application code, so a name means the same thing everywhere. Playwright
    // finds its configuration and global setup only as default exports.
    files: ['**/*.{ts,tsx}'],
    ignores: ['vite.config.ts', 'e2e/playwright.config.ts', 'e2e/global-setup.ts'],
    rules: { 'import-x/no-default-export': 'error' },
  },
  {
    // End-to-end tests and their harness run in Node; only page callbacks run in the browser.
    files: ['e2e/**/*.ts'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  modules.map(moduleBoundary),
  {
    files: ['**/*.{js,mjs}', 'vite.config.ts'],
    languageOptions: { globals: globals.node },
  },
);
