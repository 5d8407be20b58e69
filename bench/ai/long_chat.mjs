// The saved chat that the panel benchmarks open: 100 messages, user, tool
// call, tool result (50 KB, stored cut to what the list shows) and a reply
// with bold text, code and file references, in turn.

export const TOOL_RESULT = 'r'.repeat(199) + '\n';
export const TOOL_RESULT_REPEAT = 250;

export const longChatMessages = () =>
  Array.from({ length: 100 }, (_, i) => {
    switch (i % 4) {
      case 0:
        return { role: 'user', content: `question ${i}: please look at notes/a.md:${i + 1}` };
      case 1:
        return { role: 'tool_call', content: JSON.stringify({ path: `file-${i}.csv` }), toolName: 'read_file', toolId: `t${i}` };
      case 2:
        return { role: 'tool_result', content: TOOL_RESULT.repeat(TOOL_RESULT_REPEAT), toolName: 'read_file', toolId: `t${i}` };
      default:
        return { role: 'assistant', content: `**Answer ${i}**: see \`file-${i}.csv\` and notes/a.md:${i}.\n\n\`\`\`js\nconst x = ${i};\n\`\`\`\n` + 'detail '.repeat(60) };
    }
  });
