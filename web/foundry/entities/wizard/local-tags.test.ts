import { describe, expect, it } from 'vitest';

import { localTags } from './local-tags';
import type { EditorType } from './working-column';

// Region repeats its values; every other string column here is unique.
const UNIQUE = [
  'Account Name',
  'Email Address',
  'Notes',
  'Plan',
  'name',
  'Username',
  'customer name',
  'Company_Name',
  'Full Name',
  'Nickname',
  'Keyword',
  'Paid',
];

describe('local tag rule', () => {
  it.each<[string, EditorType, string[]]>([
    ['Account Name', 'string', ['primary_name']],
    ['customer_id', 'string', ['id']],
    ['ARR', 'number', ['kpi', 'currency']],
    ['Notes', 'string', ['textual']],
    ['Region', 'string', ['grouping']],
    ['Email Address', 'string', ['email']],
    // The first matching line wins.
    ['Renewal Date', 'date', ['date']],
    ['Email ID', 'string', ['email']],
    ['Owner Email', 'string', ['email']],
    ['LinkedIn URL', 'string', ['url']],
    ['Website Domain', 'string', ['url']],
    ['domain', 'string', ['domain']],
    ['Account Owner', 'string', ['owner']],
    ['Owner ID', 'string', ['owner']],
    // Names that end in "id" or "key" only count as a word of their own.
    ['id', 'number', ['id']],
    ['ID', 'string', ['id']],
    ['Account Key', 'string', ['id']],
    ['Paid', 'string', []],
    ['Keyword', 'string', []],
    // The record's name: a plain "name" or one of the known owners of a name.
    ['name', 'string', ['primary_name']],
    ['Full Name', 'string', ['primary_name']],
    ['Company_Name', 'string', ['primary_name']],
    ['customer name', 'string', ['primary_name']],
    ['Username', 'string', ['primary_name']],
    ['Nickname', 'string', []],
    // Money goes with numbers only; a percent is a plain kpi.
    ['MRR Growth', 'percent', ['kpi']],
    ['Seats', 'number', ['kpi']],
    ['Deal Value', 'number', ['kpi', 'currency']],
    ['Summary of calls', 'string', ['textual']],
    ['Plan', 'string', []],
  ])('%j (%s) gives %j', (name, type, tags) => {
    expect(localTags(name, type, UNIQUE)).toEqual(tags);
  });
});
