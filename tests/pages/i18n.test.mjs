// Page translations: the dictionary, tr(), apply(), and the language switch of the settings window.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch } from './support/harness.mjs';
import { UI_DIR } from './support/server.mjs';
import { baseState } from './support/fixtures.mjs';

let h;
before(async () => (h = await launch()));
after(async () => h && h.close());
afterEach(async () => h && h.closePages());

const placeholders = (s) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
const markup = (s) => [...s.matchAll(/<\/?\w+>/g)].map((m) => m[0]).sort();
const edges = (s) => [/^\s/.test(s), /\s$/.test(s)];

test('the dictionary: every row has both translations with the same placeholders, markup and edge spaces', async () => {
  const page = await h.open();
  const dict = await page.evaluate(() => I18N.dict);
  const keys = Object.keys(dict);
  assert.ok(keys.length >= 497, `${keys.length} rows`);
  for (const k of keys) {
    const [en, fr] = dict[k];
    assert.ok(typeof en === 'string' && en.length && typeof fr === 'string' && fr.length, k);
    for (const t of [en, fr]) {
      assert.deepEqual(placeholders(t), placeholders(k), `placeholders of ${JSON.stringify(k)} in ${JSON.stringify(t)}`);
      assert.deepEqual(markup(t), markup(k), `markup of ${JSON.stringify(k)}`);
      assert.deepEqual(edges(t), edges(k), `edge spaces of ${JSON.stringify(k)}`);
    }
  }
});

test('every literal text that the settings scripts translate is a key of the dictionary', async () => {
  const page = await h.open();
  const dict = await page.evaluate(() => I18N.dict);
  const used = new Set();
  for (const f of ['app.js', 'mac.js', 'titlebar.js']) {
    const src = fs.readFileSync(path.join(UI_DIR, f), 'utf8');
    for (const m of src.matchAll(/\b(?:tr|t|statusRow)\(\s*'((?:[^'\\]|\\.)*)'/g)) used.add(m[1].replace(/\\'/g, "'"));
  }
  for (const s of await page.evaluate(() => [...Object.values(REASONS), ...Object.values(KINDS).map((k) => k[0])])) used.add(s);
  assert.ok(used.size > 80, `${used.size} texts found`);
  const missing = [...used].filter((s) => !Object.prototype.hasOwnProperty.call(dict, s));
  assert.deepEqual(missing, []);
});

test('tr: translations, context keys, placeholders and unknown texts', async () => {
  const page = await h.open();
  const cases = [
    ['Pantalla {n}', { n: 2 }, ['Pantalla 2', 'Display 2', 'Écran 2']],
    ['Ver@menu', null, ['Ver', 'View', 'Présentation']],
    ['Ver', null, ['Ver', 'View', 'Voir']],
    ['Imágenes@carpeta', null, ['Imágenes', 'Pictures', 'Images']],
    ['Texto que no existe {x}', { x: 1 }, ['Texto que no existe 1', 'Texto que no existe 1', 'Texto que no existe 1']],
    ['Actualizar a {v}', {}, ['Actualizar a {v}', 'Update to {v}', 'Mettre à jour vers {v}']],
    ['a@b', null, ['a@b', 'a@b', 'a@b']],
  ];
  for (const lang of ['es', 'en', 'fr']) {
    await page.evaluate((l) => I18N.set(l), lang);
    for (const [text, values, want] of cases) {
      assert.equal(await page.evaluate(([t, v]) => tr(t, v || undefined), [text, values]), want[['es', 'en', 'fr'].indexOf(lang)], `${lang}: ${text}`);
    }
  }
  assert.equal(await page.evaluate(() => I18N.locale()), await page.evaluate(() => (navigator.language.toLowerCase().startsWith('fr') ? navigator.language : 'fr-FR')));
});

test('tr: texts of the launcher and widget pages as their pages name them', async () => {
  const page = await h.open();
  const rows = [
    ['Sin conexión', 'No connection', 'Pas de connexion'],
    ['Escribe aquí…', 'Type here…', 'Écrivez ici…'],
    ['Hora mundial', 'World clock', 'Horloge mondiale'],
    ['HORA MUNDIAL', 'WORLD CLOCK', 'HORLOGE MONDIALE'],
    ['Escribe tu ciudad en Tidemark › Escritorio', 'Type your city in Tidemark › Desktop', 'Saisissez votre ville dans Tidemark › Bureau'],
    ['Pon música y aparece aquí', 'Play some music and it shows up here', 'Lancez de la musique et elle apparaît ici'],
    ['Casi despejado', 'Mostly clear', 'Peu nuageux'],
    ['Mucha nieve', 'Heavy snow', 'Fortes chutes de neige'],
    ['Buscar en tus apps', 'Search your apps', 'Rechercher dans vos apps'],
    ['Buscar en la web', 'Search the web', 'Rechercher sur le web'],
    ['Buscar apps, archivos o en la web', 'Search apps, files or the web', 'Rechercher des apps, des fichiers ou sur le web'],
    ['No encontré ninguna app con ese nombre.', "I couldn't find an app with that name.", 'Aucune app ne porte ce nom.'],
  ];
  for (const [lang, col] of [['en', 1], ['fr', 2]]) {
    await page.evaluate((l) => I18N.set(l), lang);
    const got = await page.evaluate((keys) => keys.map((k) => tr(k)), rows.map((r) => r[0]));
    assert.deepEqual(got, rows.map((r) => r[col]), lang);
  }
});

test('apply keeps the spaces around a text and can translate back', async () => {
  const page = await h.open();
  await page.evaluate(() => {
    const p = document.createElement('p');
    p.id = 'probe';
    p.innerHTML = ' Biblioteca <span title=" Cerrar ">x</span>';
    document.body.appendChild(p);
    I18N.apply(p);
  });
  await page.evaluate(() => I18N.set('en'));
  assert.equal(await page.$eval('#probe', (p) => p.firstChild.nodeValue), ' Library ');
  assert.equal(await page.getAttribute('#probe span', 'title'), ' Close ');
  await page.evaluate(() => I18N.set('es'));
  assert.equal(await page.$eval('#probe', (p) => p.firstChild.nodeValue), ' Biblioteca ');
  assert.equal(await page.getAttribute('#probe span', 'title'), ' Cerrar ');
});

// Every text node and translatable attribute of the page that is still a Spanish key whose
// translation differs.
function untranslated(page, lang) {
  return page.evaluate((lang) => {
    const dict = I18N.dict;
    const col = lang === 'en' ? 0 : 1;
    const bad = [];
    const check = (s, where) => {
      const k = (s || '').trim();
      if (k && Object.prototype.hasOwnProperty.call(dict, k) && dict[k][col] !== k) bad.push(where + ': ' + k);
    };
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (n.parentElement.closest('script,style,svg')) continue;
      check(n.nodeValue, n.parentElement.id || n.parentElement.className || n.parentElement.tagName);
    }
    for (const el of document.querySelectorAll('[title],[placeholder],[aria-label]')) {
      for (const a of ['title', 'placeholder', 'aria-label']) if (el.hasAttribute(a)) check(el.getAttribute(a), a);
    }
    return bad;
  }, lang);
}

test('the language switch re-labels every view, fixed and drawn texts alike', async () => {
  const state = baseState({ platform: 'windows' });
  const page = await h.open({ state });
  await page.hover('#grid .card[data-id="w0a1"]');
  for (const lang of ['en', 'fr']) {
    await page.tm.set('get_state', { value: state });
    await page.tm.emit('farrow:lang', lang);
    await page.waitForFunction((l) => document.documentElement.lang === l, lang);
    await page.waitForTimeout(50);
    assert.deepEqual(await untranslated(page, lang), [], lang);
  }
  assert.equal(await page.textContent('.nav-btn[data-view="library"] span'), 'Bibliothèque');
  assert.equal(await page.textContent('#hero .hero-line'), 'En ce moment sur votre bureau · Principal · 2560×1440');
  await page.tm.emit('farrow:lang', 'es');
  await page.waitForFunction(() => document.documentElement.lang === 'es');
  assert.equal(await page.textContent('.nav-btn[data-view="library"] span'), 'Biblioteca');
  assert.equal(await page.getAttribute('#q', 'placeholder'), 'Buscar');
  assert.deepEqual(page.errors, []);
});

test('the Mac view and the title bar follow the language too', async () => {
  const page = await h.open({ lang: 'en' });
  await page.click('.nav-btn[data-view="mac"]');
  await page.waitForFunction(() => document.querySelector('#mac-status .mac-row'));
  assert.deepEqual(await untranslated(page, 'en'), []);
  assert.equal(await page.getAttribute('#tbClose', 'title'), 'Close');
  assert.equal(await page.textContent('#mac-status .mac-k'), 'Your Mac');
});

test('choosing a language saves it through set_lang and the answer re-labels the page', async () => {
  const page = await h.open();
  await page.click('.nav-btn[data-view="settings"]');
  await page.click('#s-lang [data-v="en"]');
  await page.waitForFunction(() => I18N.lang === 'en');
  assert.deepEqual(await page.tm.calls('set_lang'), [{ lang: 'en' }]);
  assert.equal(await page.textContent('#view-settings h1'), 'Settings');
  assert.equal(await page.evaluate(() => localStorage.getItem('tidemark-lang')), 'en');
  // the page read the state again after the change
  assert.equal((await page.tm.calls('get_state')).length, 2);
});

test('"farrow:lang" with the language already shown changes nothing', async () => {
  const page = await h.open();
  await page.tm.emit('farrow:lang', 'es');
  await page.waitForTimeout(50);
  assert.equal((await page.tm.calls('get_state')).length, 1);
  assert.equal(await page.textContent('#view-library h1'), 'Biblioteca');
});
