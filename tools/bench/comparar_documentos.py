#!/usr/bin/env python3
"""Compares the documents two builds write (tools/muestras_pdf), file by file and page by page.

    build-a/tools/muestras_pdf /tmp/antes; build-b/tools/muestras_pdf /tmp/despues
    tools/bench/comparar_documentos.py /tmp/antes /tmp/despues

For every word (pdftotext -bbox): the left and right edges, and the baseline and size worked out
from the metrics of the font each file uses (the word box's height depends on the ascent and
descent a viewer gives the font: an embedded font's descriptor, or the standard Helvetica's).
For every page rendered at 150 dpi (pdftoppm): the pixels that differ by more than 25 %, and how
many of them lie outside every word box of both files (a moved line, fill or box would show there).
Needs poppler-utils and ImageMagick.
"""
import glob, os, re, subprocess, sys, tempfile

# (ascent + descent, descent) per em of the fonts the documents use, as poppler reads them.
METRICAS = [(1.070 + 0.307, 0.307), (1.075 + 0.299, 0.299),  # Nimbus Sans Bold / Regular, embedded
            (0.718 + 0.207, 0.207)]                           # standard Helvetica (either weight)
ESCALA = 150 / 72


def palabras(pdf, pagina=None):
    args = ['pdftotext', '-bbox']
    if pagina: args += ['-f', str(pagina), '-l', str(pagina)]
    salida = subprocess.run(args + [pdf, '-'], capture_output=True, text=True).stdout
    resultado, numero = [], 0
    for linea in salida.splitlines():
        if '<page ' in linea: numero += 1
        m = re.search(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*)</word>', linea)
        if not m: continue
        x0, y0, x1, y1 = map(float, m.groups()[:4])
        # The metrics that give the size nearest a half point.
        _, tam, base = min((abs(2 * (y1 - y0) / a - round(2 * (y1 - y0) / a)), (y1 - y0) / a, y1 - d * (y1 - y0) / a)
                           for a, d in METRICAS)
        resultado.append((numero, m.group(5), x0, x1, base, tam, (x0, y0, x1, y1)))
    return resultado


def pixeles_distintos(png_a, png_b, cajas, tmp):
    diff = os.path.join(tmp, 'diff.pgm')
    subprocess.run(['compare', '-fuzz', '25%', png_a, png_b, '-compose', 'src', '-highlight-color', 'black',
                    '-lowlight-color', 'white', diff], capture_output=True)
    subprocess.run(['convert', diff, '-colorspace', 'gray', '-depth', '8', diff], check=True)
    datos = open(diff, 'rb').read()
    m = re.match(rb'P5\s+(\d+)\s+(\d+)\s+(\d+)\s', datos)
    ancho, alto, px = int(m.group(1)), int(m.group(2)), datos[m.end():]
    total = fuera = 0
    for y in range(alto):
        fila = px[y * ancho:(y + 1) * ancho]
        if min(fila) >= 128: continue
        for x in range(ancho):
            if fila[x] < 128:
                total += 1
                X, Y = x / ESCALA, y / ESCALA
                if not any(a - 1.5 <= X <= c + 1.5 and b - 1.5 <= Y <= d + 1.5 for a, b, c, d in cajas): fuera += 1
    return total, fuera


def main(antes, despues):
    with tempfile.TemporaryDirectory() as tmp:
        for pdf_a in sorted(glob.glob(os.path.join(antes, '*', '*.pdf'))):
            pdf_b = os.path.join(despues, os.path.relpath(pdf_a, antes))
            a, b = palabras(pdf_a), palabras(pdf_b)
            peor = [0.0] * 4
            distintas = abs(len(a) - len(b)) + sum(1 for p, q in zip(a, b) if p[:2] != q[:2])
            for p, q in zip(a, b):
                if p[:2] == q[:2]:
                    peor = [max(peor[i], abs(p[2 + i] - q[2 + i])) for i in range(4)]
            print('%-28s %4d words, %d differ; max |d| left %.3f right %.3f baseline %.3f size %.3f pt'
                  % (os.path.basename(pdf_a), len(a), distintas, *peor))
            for lado, pdf in (('a', pdf_a), ('b', pdf_b)):
                subprocess.run(['pdftoppm', '-r', '150', '-png', pdf, os.path.join(tmp, lado)], check=True)
            for png_a in sorted(glob.glob(os.path.join(tmp, 'a-*.png'))):
                pagina = int(re.search(r'-(\d+)\.png$', png_a).group(1))
                png_b = png_a.replace(os.sep + 'a-', os.sep + 'b-')
                cajas = [w[6] for w in palabras(pdf_a, pagina) + palabras(pdf_b, pagina)]
                total, fuera = pixeles_distintos(png_a, png_b, cajas, tmp)
                print('    page %d: %d pixels differ, %d of them outside the words' % (pagina, total, fuera))
            for png in glob.glob(os.path.join(tmp, '*.png')): os.remove(png)


if __name__ == '__main__':
    if len(sys.argv) != 3: sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
