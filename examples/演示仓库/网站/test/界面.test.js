const test = require('node:test');
const assert = require('node:assert');
const { 当前栏目 } = require('../共用/界面.js');

test('the section is the first segment of the path, decoded', () => {
  const cases = [
    ['/', ''],
    ['', ''],
    ['/教程/', '教程'],
    ['/教程/示例/你好。Zel', '教程'],
    ['/%E6%96%87%E6%A1%A3/index.html', '文档'],
    ['//源码//x', '源码'],
    ['/%E6%96/x', '%E6%96'],
  ];
  for (const [path, want] of cases) assert.strictEqual(当前栏目(path), want, path);
});
