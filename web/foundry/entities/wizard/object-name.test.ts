import { describe, expect, it } from 'vitest';

import { displayNameForFile, isValidObjectName, objectNameFor } from './object-name';

describe('object name from a display name', () => {
  it.each([
    ['2024 Accounts (EU)', '_2024_accounts_eu'],
    ['  --Sales--  ', 'sales'],
    ['Customer ARR', 'customer_arr'],
    ['Net-Revenue / Q3', 'net_revenue_q3'],
    ['Zürich Accounts', 'z_rich_accounts'],
    ['___', ''],
    ['', ''],
  ])('%j gives %j', (displayName, objectName) => {
    expect(objectNameFor(displayName)).toBe(objectName);
  });

  it.each([
    ['accounts', true],
    ['_2024_accounts', true],
    ['a1_b2', true],
    ['2024_accounts', false],
    ['Accounts', false],
    ['acc-ounts', false],
    ['', false],
  ])('%j is valid: %s', (name, valid) => {
    expect(isValidObjectName(name)).toBe(valid);
  });
});

describe('display name from a file name', () => {
  it.each([
    ['customer_accounts.csv', 'Customer Accounts'],
    ['health--scores__2024.xlsx', 'Health Scores 2024'],
    ['_leading-and-trailing_.csv', 'Leading And Trailing'],
    ['usage.v2.csv', 'Usage.v2'],
    ['README', 'README'],
  ])('%j gives %j', (fileName, displayName) => {
    expect(displayNameForFile(fileName)).toBe(displayName);
  });
});
