// Tables as files: CSV with a header line of names and units, or JSON with
// the inputs beside the columns. Values are written as formatted for the
// page, so a file holds exactly the numbers shown.
export function tableToCsv(table) {
  const head = table.columns.map((c) => (c.unit ? `${c.name} (${c.unit})` : c.name));
  const lines = [head.join(',')];
  for (const row of table.rows) lines.push(row.join(','));
  return lines.join('\n') + '\n';
}

export function tableToJson(table) {
  return JSON.stringify({
    quenlite: table.version,
    inputs: table.inputs,
    columns: table.columns,
    rows: table.rows.map((row) => row.map((v) => (v === '' ? null : Number(v)))),
  }, null, 1) + '\n';
}

export function saveText(text, name, type) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// Two buttons, CSV and JSON, that save the table getTable() returns (null
// while there is none).
export function downloadButtons(label, fileStem, getTable) {
  const group = document.createElement('div');
  group.className = 'downloads';
  group.setAttribute('role', 'group');
  group.setAttribute('aria-label', `Download ${label}`);
  const caption = document.createElement('span');
  caption.textContent = `${label}:`;
  group.append(caption);
  for (const [kind, write, type] of [['CSV', tableToCsv, 'text/csv'], ['JSON', tableToJson, 'application/json']]) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = kind;
    b.dataset.download = `${fileStem}.${kind.toLowerCase()}`;
    b.setAttribute('aria-label', `Download ${label} as ${kind}`);
    b.addEventListener('click', () => {
      const table = getTable();
      if (table) saveText(write(table), `${fileStem}.${kind.toLowerCase()}`, type);
    });
    group.append(b);
  }
  return group;
}
