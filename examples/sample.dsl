#NAME "Tarvolex Sample (English-German)"
#INDEX_LANGUAGE "English"
#CONTENTS_LANGUAGE "German"

hello
	[m1][s]hello.wav[/s] [c darkgreen]\[[t]həˈləʊ[/t]\][/c][/m]
	[m1][p]interj[/p] [trn]hallo[/trn], [trn]guten Tag[/trn][/m]
	[m2][*][ex][lang id=1033]Hello, how are you?[/lang] — Hallo, wie geht’s?[/ex][/*][/m]

colo{u}r
	[m1][c darkgreen]\[[t]ˈkʌlə[/t]\][/c] [p]n[/p] [trn]Farbe[/trn] [i]f[/i][/m]
	[m2][*][ex][lang name="English"]the colour of the sky[/lang] — die Farbe des Himmels[/ex][/*][/m]
	[m1][p]v[/p] [trn]färben[/trn], [trn]einfärben[/trn][/m]
	[m1][com]amerikanische Schreibung:[/com] <<color>>[/m]

color
	[m1]→ [ref]colour[/ref][/m]

{to }go
	[m1][p]v[/p] [c]irr[/c] [i](went, gone)[/i][/m]
	[m1]1. [trn]gehen[/trn][/m]
	[m2][*][ex][lang id=1033]I go to school.[/lang] — Ich gehe zur Schule.[/ex][/*][/m]
	[m1]2. [trn]fahren[/trn] [com](mit einem Fahrzeug)[/com][/m]
	[m2][*][ex][lang id=1033]We go by train.[/lang] — Wir fahren mit dem Zug.[/ex][/*][/m]
	[m3][*][ex][lang id=1036]Nous y allons en train.[/lang] [com](franz.)[/com][/ex][/*][/m]
	[m1]3. [trn]werden[/trn] {{nur vor Adjektiven}}[/m]
	[m2][*][ex][lang id=1033]to go red[/lang] — rot werden[/ex][/*][/m]

{to }be
	[m1][p]v[/p] [c]irr[/c] [i](was/were, been)[/i][/m]
	[m1][trn]sein[/trn][/m]
	[m2][*][ex][lang id=1033]to be or not to be[/lang] — sein oder nicht sein[/ex][/*][/m]

Hertz \(Hz\)
	[m1][p]n[/p] [trn]Hertz[/trn] [i]n[/i] [c darkgreen]\[Maßeinheit der Frequenz\][/c][/m]

street
	[m1][p]n[/p] [trn]Straße[/trn] [i]f[/i], [trn]Gasse[/trn] [i]f[/i][/m]
	[m2][*][ex][lang id=1033]a one-way street[/lang] — eine Einbahnstraße[/ex][/*][/m]

house
	[m1][s]house.wav[/s] [p]n[/p] [trn]Haus[/trn] [i]n[/i] ([i]Pl.[/i] Häuser)[/m]
	[m2][*][ex][lang id=1033]at my house[/lang] — bei mir zu Hause[/ex][/*][/m]

apple
	[m1][p]n[/p] [trn]Apfel[/trn] [i]m[/i] ([i]Pl.[/i] Äpfel)[/m]
	[m2][*][ex][lang id=1033]an apple a day[/lang] — ein Apfel am Tag[/ex][/*][/m]
	[m2][lang id=1049]russ.[/lang] [trn][']я[/']блоко[/trn]; [lang id=1036]franz.[/lang] [trn]la pomme[/trn][/m]

milk
	[m1][p]n[/p] [trn]Milch[/trn] [i]f[/i][/m]
	[m2][lang id=1049]russ.[/lang] [trn]мол[']о[/']ко[/trn]; [lang id=1036]franz.[/lang] [trn]le lait[/trn][/m]

café
	[m1][p]n[/p] [trn]Café[/trn] [i]n[/i], [trn]Kaffeehaus[/trn] [i]n[/i][/m]
	[m2][com]aus dem Französischen:[/com] [lang id=1036]le café[/lang][/m]

naïve
	[m1][p]adj[/p] [trn]naiv[/trn], [trn]arglos[/trn][/m]

thank you
	[m1][trn]danke[/trn], [trn]danke schön[/trn][/m]
	[m2][lang id=1049]russ.[/lang] [trn]спас[']и[/']бо[/trn]; [lang id=1036]franz.[/lang] [trn]merci beaucoup[/trn][/m]

quote
	[m1][p]n[/p] [trn]Zitat[/trn] [i]n[/i][/m]
	[m2][*][ex]„Er kam \[sic\] zu spät.“ [com](Zitat mit Fehlervermerk)[/com][/ex][/*][/m]

bracket
	[m1][p]n[/p] [trn]Klammer[/trn] [i]f[/i][/m]
	[m2][b]\[ \][/b] [com]eckige Klammern[/com], [b]( )[/b] [com]runde Klammern[/com][/m]

bold
	[m1][p]adj[/p] [trn][b]fett[/b][/trn] [com](Schrift)[/com]; [trn]kühn[/trn], [trn]mutig[/trn][/m]
	[m2][com]im Forum geschrieben als \[b\]fett\[/b\][/com][/m]

backslash
	[m1][p]n[/p] [trn]umgekehrter Schrägstrich[/trn], [trn]Backslash[/trn] [i]m[/i]: \\[/m]

bridge
	[m1][p]n[/p] [trn]Brücke[/trn] [i]f[/i][/m]
	[m2][*][ex][lang id=1033]to cross a bridge[/lang] — eine Brücke überqueren[/ex][/*][/m]
	[m2]vgl. <<viaduct>>[/m]

viaduct
	[m1][p]n[/p] [trn]Viadukt[/trn] [i]m[/i], [trn]Talbrücke[/trn] [i]f[/i][/m]

sun
	[m1][s]sun.wav[/s][/m]
	[m1][p]n[/p] [trn]Sonne[/trn] [i]f[/i][/m]
	[m2][*][ex][lang id=1033]the sun rises[/lang] — die Sonne geht auf[/ex][/*][/m]

moon
	[m1][p]n[/p] [trn]Mond[/trn] [i]m[/i][/m]
	[m2][lang id=1049]russ.[/lang] [trn]лун[']а[/'][/trn]; [lang id=1036]franz.[/lang] [trn]la lune[/trn][/m]

star
	[m1][p]n[/p] [trn]Stern[/trn] [i]m[/i][/m]
	{{Bedeutung „Filmstar“ fehlt noch}}
	[m2][*][ex][lang id=1033]a shooting star[/lang] — eine Sternschnuppe[/ex][/*][/m]

weather
	[m1][p]n[/p] [trn]Wetter[/trn] [i]n[/i] {{kein Plural}}[/m]
	[m2][*][ex][lang id=1033]What’s the weather like?[/lang] — Wie ist das Wetter?[/ex][/*][/m]

{{Eine Notiz für die Bearbeiter,
die über zwei Zeilen läuft}}
dog
	[m1][p]n[/p] [trn]Hund[/trn] [i]m[/i][/m]
	[m2][*][ex][lang id=1033]the ^~ Star[/lang] — der Hundsstern[/ex][/*][/m]
	@ dog day(s)
	[m1][p]n[/p] [trn]Hundstag[/trn] [i]m[/i] {{meist im Plural:
	Hundstage}}[/m]
	[m2][*][ex][lang id=1033]the ~ of summer[/lang] — die Hundstage[/ex][/*][/m]
	@
	[m2]vgl. <<cat>>[/m]

gray
grey
    [b]~[/b] [p]adj[/p]
    [m1][trn]grau[/trn][/m]
  [m2][*][ex][lang id=1033]~ hair[/lang] — graue Haare[/ex][/*][/m]
 	[m2][*][ex][lang id=1033]\~50 % ~[/lang] — etwa zu 50 % grau[/ex][/*][/m]

ice cream
	[m1][p]n[/p] [trn]Eis[/trn] [i]n[/i], [trn]Speiseeis[/trn] [i]n[/i][/m]
	[m2][lang id=1049]russ.[/lang] [trn]мор[']о[/']женое[/trn]; [lang id=1036]franz.[/lang] [trn]la glace[/trn][/m]

white
	[m1][p]adj[/p] [trn]weiß[/trn][/m]
	[m2][*][ex][lang id=1033]as white as snow[/lang] — weiß wie Schnee[/ex][/*][/m]
	[m2][*][ex][lang id=1036]blanc comme neige[/lang] [com](franz.)[/com][/ex][/*][/m]

big
	[m1][p]adj[/p] [trn]groß[/trn]; [trn]dick[/trn] [com](umg.)[/com][/m]

beer
	[m1][s]beer.wav[/s] [p]n[/p] [trn]Bier[/trn] [i]n[/i][/m]
	[m2][*][ex][lang id=1033]two beers, please[/lang] — zwei Bier, bitte[/ex][/*][/m]

déjà vu
	[m1][s]deja_vu.wav[/s] [c darkgreen]\[[t]ˌdeɪʒɑː ˈvuː[/t]\][/c][/m]
	[m1][p]n[/p] [trn]Déjà-vu[/trn] [i]n[/i], [trn]Déjà-vu-Erlebnis[/trn] [i]n[/i][/m]
	[m2][com]aus dem Französischen, wörtlich „schon gesehen“[/com][/m]

goodbye
	[m1][trn]auf Wiedersehen[/trn], [trn]tschüss[/trn] [com](umg.)[/com][/m]
	[m2][lang id=1049]russ.[/lang] [trn]до свид[']а[/']ния[/trn]; [lang id=1036]franz.[/lang] [trn]au revoir[/trn][/m]

dog
	[m1][p]n[/p] [trn]Hund[/trn] [i]m[/i][/m]
	[m2][*][ex][lang id=1033]Let sleeping dogs lie.[/lang] — Schlafende Hunde soll man nicht wecken.[/ex][/*][/m]

cat
	[m1][p]n[/p] [trn]Katze[/trn] [i]f[/i]; [trn]Kater[/trn] [i]m[/i] [com](männlich)[/com][/m]

window
	[m1][p]n[/p] [trn]Fenster[/trn] [i]n[/i][/m]
	[m2][*][ex][lang id=1033]to open the window[/lang] — das Fenster öffnen[/ex][/*][/m]
	[m2][lang id=1036]franz.[/lang] [trn]la fenêtre[/trn][/m]

summer
	[m1][p]n[/p] [trn]Sommer[/trn] [i]m[/i][/m]
	[m2][lang id=1049]russ.[/lang] [trn]л[']е[/']то[/trn]; [lang id=1036]franz.[/lang] [trn]l’été[/trn] [i]m[/i][/m]

winter
	[m1][p]n[/p] [trn]Winter[/trn] [i]m[/i][/m]
	[m2][lang id=1049]russ.[/lang] [trn]зим[']а[/'][/trn]; [lang id=1036]franz.[/lang] [trn]l’hiver[/trn] [i]m[/i][/m]

{to }learn
	[m1][p]v[/p] [trn]lernen[/trn]; [trn]erfahren[/trn][/m]
	[m2][*][ex][lang id=1033]to learn by heart[/lang] — auswendig lernen[/ex][/*][/m]
	[m2]vgl. <<to teach>>[/m]

{to }teach
	[m1][p]v[/p] [c]irr[/c] [i](taught, taught)[/i][/m]
	[m1][trn]lehren[/trn], [trn]unterrichten[/trn][/m]

year
	[m1][p]n[/p] [trn]Jahr[/trn] [i]n[/i][/m]
	[m2][*][ex][lang id=1033]Happy New Year![/lang] — Frohes neues Jahr![/ex][/*][/m]
	[m2][lang id=1036]franz.[/lang] [trn]l’année[/trn] [i]f[/i], [trn]l’an[/trn] [i]m[/i][/m]

water
	[m1][p]n[/p] [trn]Wasser[/trn] [i]n[/i] [c]H[sub]2[/sub]O[/c][/m]
	[m2][*][ex][lang id=1033]still water[/lang] — [u]stilles[/u] Wasser[/ex][/*][/m]

square
	[m1][p]n[/p] [trn]Quadrat[/trn] [i]n[/i]; [trn]Platz[/trn] [i]m[/i][/m]
	[m1][p]adj[/p] [!trs]m[sup]2[/sup][/!trs] [trn]Quadrat-[/trn] [com](vor Maßeinheiten)[/com][/m]

web
	[m][p]n[/p] [trn]Netz[/trn] [i]n[/i] [c darkred]\~[/c][/m]
	[m1][ref dict="Computer"]World Wide Web[/ref], [url]https://www.w3.org/[/url][/m]

R&D
	[m1][p]abbr[/p] [trn]F&E[/trn] [com](Forschung & Entwicklung)[/com][/m]

less than
	[m1][trn]kleiner als[/trn]: [b]a < b[/b], [i]umgekehrt[/i] [b]b > a[/b][/m]
	[m4][com]Zeichen:[/com] \<, [com]nicht zu verwechseln mit[/com] \<\<[/m]