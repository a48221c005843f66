#!/usr/bin/env bash
# Draws Quillon's brand marks as SVG and renders the PNG icon sizes from them into
# web/public/. Run by hand after a design change; the outputs are committed.
# Needs rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
out="$(cd "$(dirname "$0")/../.." && pwd)/web/public"
mkdir -p "$out"

# The mark: an open ring (the page, the visit) cut by a gold nib stroke that carries on past
# it — a note written through. Drawn on a 100-unit grid so every size scales cleanly.
glyph='<circle cx="47" cy="48" r="24" fill="none" stroke="INK" stroke-width="9" stroke-linecap="round" stroke-dasharray="128 23" transform="rotate(72 47 48)"/>
  <path d="M56 57 L78 79" stroke="#B08D3F" stroke-width="9" stroke-linecap="round"/>'

ink_on() { printf '%s' "${glyph//INK/$1}"; }

cat > "$out/quillon-mark.svg" <<SVG
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" width="100" height="100">
  <rect width="100" height="100" rx="22" fill="#F7F4EC"/>
  $(ink_on '#141414')
</svg>
SVG

cat > "$out/quillon-mark-transparent.svg" <<SVG
<svg xmlns="http://www.w3.org/2000/svg" viewBox="8 8 84 84" width="84" height="84">
  $(ink_on '#141414')
</svg>
SVG

# Maskable icons keep the glyph inside the central safe zone (80 % circle).
cat > "$out/quillon-mark-maskable.svg" <<SVG
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" width="100" height="100">
  <rect width="100" height="100" fill="#F7F4EC"/>
  <g transform="translate(14 14) scale(0.72)">$(ink_on '#141414')</g>
</svg>
SVG

cat > "$out/quillon-lockup.svg" <<SVG
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 520 120" width="520" height="120">
  <g transform="translate(4 10)">
    <rect width="100" height="100" rx="22" fill="#F7F4EC" stroke="#E6E1D6" stroke-width="1.5"/>
    $(ink_on '#141414')
  </g>
  <text x="128" y="70" font-family="Newsreader, Georgia, 'Times New Roman', serif" font-size="58" fill="#141414" letter-spacing="-0.5">Quillon</text>
  <text x="131" y="100" font-family="Geist, 'Helvetica Neue', Arial, sans-serif" font-size="17" fill="#69726E" letter-spacing="1.6">CLINICAL DOCUMENTATION</text>
</svg>
SVG

render() { rsvg-convert -w "$2" -h "$3" "$out/$1" -o "$out/$4"; }
for size in 16 32 64 128 192 256 512 1024; do
  render quillon-mark.svg "$size" "$size" "icon-$size.png"
done
render quillon-mark.svg 32 32 favicon.png
render quillon-mark.svg 180 180 apple-touch-icon.png
render quillon-mark-maskable.svg 512 512 icon-maskable-512.png
render quillon-mark.svg 1024 1024 quillon-mark-1024.png
render quillon-lockup.svg 1040 240 quillon-lockup.png
rm "$out/quillon-mark-maskable.svg"

cat > "$out/manifest.webmanifest" <<'JSON'
{
  "name": "Quillon",
  "short_name": "Quillon",
  "description": "Clinical documentation",
  "start_url": "./",
  "display": "standalone",
  "background_color": "#F7F4EC",
  "theme_color": "#F7F4EC",
  "icons": [
    { "src": "icon-192.png", "sizes": "192x192", "type": "image/png" },
    { "src": "icon-512.png", "sizes": "512x512", "type": "image/png" },
    { "src": "icon-1024.png", "sizes": "1024x1024", "type": "image/png" },
    { "src": "icon-maskable-512.png", "sizes": "512x512", "type": "image/png", "purpose": "maskable" }
  ]
}
JSON
