// Real Markdown documents for tests and benchmarks: the READMEs of the
// interface's own packages (tables, nested lists, code in many languages,
// links, pictures), with a Chinese chapter, repeated to the size asked for.

import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const modules = resolve(here, '../node_modules');
const READMES = ['markdown-it', 'highlight.js', 'dompurify', 'mammoth', 'jsdom', 'docx', 'jspdf', 'fflate', 'magic-string', 'lru-cache', 'vite', 'vitest'];

const CHINESE = `## 中文章节：发布说明

本章节用于检查中文排版、表格和嵌套列表。版本 2.7 改进了导出、搜索和编辑体验。

| 功能 | 说明 | 状态 |
|------|------|:----:|
| 导出 PDF | 分页落在行与行之间 | 完成 |
| 导出 Word | 表格与嵌套列表 | 完成 |
| 幻灯片 | 行内格式与续页 | 完成 |

1. 第一步：打开文档
   - 在文件树中选择
   - 或者拖入窗口
2. 第二步：编辑内容
3. 第三步：**导出**为需要的格式

\`\`\`python
# 注释：打印问候
def greet(name):
    return f"你好，{name}"
\`\`\`

> 引用：好的工具让人专注于内容本身。
`;

function readmes() {
  return READMES.map((name) => join(modules, name, 'README.md'))
    .filter((path) => existsSync(path))
    .map((path) => readFileSync(path, 'utf8'));
}

/** About `bytes` bytes of real Markdown, starting with the heading "Benchmark document". */
export function realDocument(bytes) {
  const parts = [...readmes(), CHINESE];
  let text = '# Benchmark document\n\n';
  for (let i = 0; Buffer.byteLength(text) < bytes; i++) text += parts[i % parts.length] + '\n\n';
  // cut at a blank line so no fence stays open
  const cut = text.lastIndexOf('\n\n', Math.max(bytes, 1000));
  text = text.slice(0, cut > 0 ? cut : text.length);
  const fences = (text.match(/^```/gm) ?? []).length;
  return fences % 2 === 1 ? text + '\n```\n' : text + '\n';
}
