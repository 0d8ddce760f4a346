// Prints the centre (x y, in CSS pixels from the page's top-left corner) of one element of the
// settings page at a given window size, after opening one of its views. Smoke tests use it to
// click the same control in the real program.
//   node locate.mjs WIDTH HEIGHT VIEW SELECTOR [LANG] [bottom]
// With "bottom", every scrolled area is first scrolled to its end (as turning the mouse wheel
// far enough does in the program).
import { launch } from './harness.mjs';

const [w, h, view, selector, lang = 'es', scroll = ''] = process.argv.slice(2);
const env = await launch();
try {
  const page = await env.open({ viewport: { width: Number(w), height: Number(h) }, lang });
  await page.click(`.nav-btn[data-view="${view}"]`);
  await page.waitForTimeout(500);
  if (scroll === 'bottom') {
    await page.evaluate(() => {
      for (const el of document.querySelectorAll('*')) {
        if (el.scrollHeight > el.clientHeight + 1 && getComputedStyle(el).overflowY !== 'visible') el.scrollTop = el.scrollHeight;
      }
    });
    await page.waitForTimeout(100);
  }
  const box = await page.$eval(selector, (e) => {
    const r = e.getBoundingClientRect();
    return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];
  });
  console.log(box.join(' '));
} finally {
  await env.close();
}
