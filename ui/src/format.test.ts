import { describe, expect, it } from 'vitest';
import { formatBytes, formatCount, kindLabel, shortHash, shortPath } from './format';
import { fallbackCatalog } from './i18n';

describe('formatBytes', () => {
  it.each([
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1.00 KB'],
    [1536, '1.50 KB'],
    [10240, '10.0 KB'],
    [1048576, '1.00 MB'],
    [6871947673.6, '6.40 GB'],
    [1024 ** 5, '1024.0 TB'],
    [1024 ** 6, '1048576.0 TB'],
    [0, '0 B'],
    [-5, '0 B'],
    [Number.NaN, '0 B'],
    [Number.POSITIVE_INFINITY, '0 B'],
    [0.4, '0 B'],
    [0.5, '1 B'],
    [1023.6, '1024 B'],
    [10 * 1024 - 1, '10.00 KB'],
    [1048575, '1024.0 KB'],
    [1234567, '1.18 MB'],
    [220200960, '210.0 MB'],
  ])('%s gives %s', (value, text) => {
    expect(formatBytes(value)).toBe(text);
  });

  it.each([['12'], [null], [undefined], [{}]])('a value that is not a number (%j) gives 0 B', (value) => {
    expect(formatBytes(value)).toBe('0 B');
  });
});

describe('formatCount', () => {
  // jsdom's default locale is English, as the web view's is here.
  it.each([
    [0, '0'],
    [18420, '18,420'],
    [1234567, '1,234,567'],
    [1.23456, '1.235'],
  ])('%s gives %s', (value, text) => {
    expect(formatCount(value)).toBe(text);
  });
});

describe('shortHash', () => {
  it.each([
    ['', ''],
    ['abcdefghijklmn', 'abcdefghijklmn'],
    ['abcdefghijklmno', 'abcdefghij…'],
    ['a1b2c3d4e5f60718aa99bbccddeeff0011223344', 'a1b2c3d4e5…'],
    ['0'.repeat(64), '0000000000…'],
  ])('%s gives %s', (hash, text) => {
    expect(shortHash(hash)).toBe(text);
  });
});

describe('shortPath', () => {
  it.each([
    [
      'C:\\Users\\Demo\\Documents\\WeChat Files\\wxid_a\\FileStorage\\File\\2024-03\\project.zip',
      '…/FileStorage/File/2024-03/project.zip',
    ],
    ['C:\\a\\b\\c', 'C:\\a\\b\\c'],
    ['\\\\?\\C:\\a\\b\\c', '…/C:/a/b/c'],
    ['/home/user/xwechat_files/wxid/msg/file/a.txt', '…/wxid/msg/file/a.txt'],
    ['C:\\\\a\\\\b\\c\\', 'C:\\\\a\\\\b\\c\\'],
    ['a/b\\c/d/e', '…/b/c/d/e'],
    ['', ''],
  ])('%s gives %s', (path, text) => {
    expect(shortPath(path)).toBe(text);
  });
});

describe('kindLabel', () => {
  const en = fallbackCatalog('en-US');
  const zh = fallbackCatalog('zh-CN');
  it.each([
    ['classic', 'WeChat 3.x (WeChat Files)', '微信 3.x（WeChat Files）'],
    ['weixin4', 'WeChat 4.x (xwechat_files)', '微信 4.x（xwechat_files）'],
    ['mixed', 'WeChat 3.x + 4.x', '微信 3.x + 4.x'],
    ['storage', 'File storage folder', '文件存储目录'],
    ['', 'File storage folder', '文件存储目录'],
    ['Classic', 'File storage folder', '文件存储目录'],
    ['toString', 'File storage folder', '文件存储目录'],
  ])('%j reads %s / %s', (kind, english, chinese) => {
    expect(kindLabel(kind, en)).toBe(english);
    expect(kindLabel(kind, zh)).toBe(chinese);
  });
});
