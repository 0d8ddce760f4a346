// Page translations. Every page is written in Spanish; this script turns its texts into English or
// French inside the page: the fixed texts of the HTML through I18N.apply, and the texts that scripts
// build at run time through tr(). The language comes from the back end (get_lang and "farrow:lang")
// and the last one is kept in local storage so that the next page starts in it at once.
(function () {
  'use strict';

  // Spanish text -> [English, French]. Grouped by the page or view whose texts they are; lookup is
  // by key, so the order only helps the reader. A key ending in "@word" is a context key: the same
  // Spanish text translated differently.
  const DICT = {
    // --- Settings window: fixed texts of index.html ---
    'Biblioteca': ['Library', 'Bibliothèque'],
    'Pantallas': ['Displays', 'Écrans'],
    'Isla': ['Island', 'Île'],
    'Escritorio': ['Desktop', 'Bureau'],
    'Ajustes': ['Settings', 'Réglages'],
    'Sin fondo': ['No wallpaper', 'Aucun fond'],
    'Pausar todo': ['Pause all', 'Tout mettre en pause'],
    'Elige un fondo y se pone al instante. Solo se mueve cuando se ve.': ["Pick a wallpaper and it's on at once. It only moves while you can see it.", "Choisissez un fond, il s'applique aussitôt. Il ne s'anime que lorsqu'il est visible."],
    'Buscar': ['Search', 'Rechercher'],
    'Escena': ['Scene', 'Scène'],
    'Importar': ['Import', 'Importer'],
    'Todo': ['All', 'Tout'],
    'Favoritos': ['Favorites', 'Favoris'],
    'Videos': ['Videos', 'Vidéos'],
    'Escenas': ['Scenes', 'Scènes'],
    'Imágenes': ['Images', 'Images'],
    'Arrastra aquí tus videos 4K': ['Drag your 4K videos here', 'Glissez vos vidéos 4K ici'],
    'MP4 o WebM · imágenes · carpetas de escenas HTML': ['MP4 or WebM · images · HTML scene folders', 'MP4 ou WebM · images · dossiers de scènes HTML'],
    'Cada pantalla tiene su fondo y su propia pausa inteligente.': ['Each display has its own wallpaper and its own smart pause.', 'Chaque écran a son fond et sa propre pause intelligente.'],
    'Una píldora arriba de la pantalla con tu música, temporizadores y avisos. Pasa el ratón por encima para abrirla.': ['A pill at the top of the screen with your music, timers and alerts. Hover over it to open it.', "Une pilule en haut de l'écran avec votre musique, vos minuteurs et vos alertes. Survolez-la pour l'ouvrir."],
    'Tu canción': ['Your song', 'Votre chanson'],
    'Artista · Spotify': ['Artist · Spotify', 'Artiste · Spotify'],
    '¡Tiempo!': ["Time's up!", 'Temps écoulé !'],
    'Pomodoro terminado': ['Pomodoro done', 'Pomodoro terminé'],
    'Música': ['Music', 'Musique'],
    'Lo que suena en Spotify, YouTube, Apple Music, VLC… con carátula, barra de progreso y controles.': ["What's playing in Spotify, YouTube, Apple Music, VLC… with cover art, progress bar and controls.", 'Ce qui joue dans Spotify, YouTube, Apple Music, VLC… avec pochette, barre de progression et commandes.'],
    'Temporizadores': ['Timers', 'Minuteurs'],
    '1, 5, 15 minutos o Pomodoro de 25 con un clic. Suena y avisa al terminar.': ["1, 5 or 15 minutes, or a 25-minute Pomodoro, in one click. It rings and tells you when it's done.", '1, 5, 15 minutes ou un Pomodoro de 25 en un clic. Il sonne et vous prévient à la fin.'],
    'Avisos': ['Alerts', 'Alertes'],
    'Canción nueva, cargador conectado, batería baja y cambio de fondo.': ['New song, charger plugged in, low battery and wallpaper change.', 'Nouvelle chanson, chargeur branché, batterie faible et changement de fond.'],
    'Ambiente y apps': ['Ambience and apps', 'Ambiance et apps'],
    'Lluvia, mar, ruido blanco o marrón para concentrarte, y botones directos a Spotify y Apple Music.': ['Rain, sea, white or brown noise to help you focus, and shortcuts to Spotify and Apple Music.', 'Pluie, mer, bruit blanc ou brun pour vous concentrer, et des raccourcis vers Spotify et Apple Music.'],
    'Discreta': ['Discreet', 'Discrète'],
    'Se esconde sola en juegos y videos a pantalla completa.': ['Hides by itself during full-screen games and videos.', 'Se cache toute seule pendant les jeux et vidéos en plein écran.'],
    'Forma': ['Shape', 'Forme'],
    '“Automática” usa el notch en un MacBook con notch (se funde con la cámara) y la píldora en el resto. “Notch” la pega arriba del todo, rectangular con las esquinas de abajo redondeadas.': ['“Automatic” uses the notch on a MacBook that has one (it blends into the camera) and the pill everywhere else. “Notch” sticks it to the very top, rectangular with rounded bottom corners.', "« Automatique » utilise l'encoche sur un MacBook qui en a une (elle se fond avec la caméra) et la pilule ailleurs. « Encoche » la colle tout en haut, rectangulaire avec les coins du bas arrondis."],
    'Automática': ['Automatic', 'Automatique'],
    'Píldora': ['Pill', 'Pilule'],
    'Notch': ['Notch', 'Encoche'],
    'Probar un aviso': ['Try an alert', 'Tester une alerte'],
    'Para ver cómo se ve una notificación en la Isla.': ['See what a notification looks like on the Island.', "Pour voir à quoi ressemble une notification sur l'Île."],
    'Probar': ['Try', 'Tester'],
    'Escritorio estilo Mac': ['Mac-style desktop', 'Bureau façon Mac'],
    'Una barra de apps abajo como la del Mac: los iconos crecen al pasar el ratón, las apps abiertas llevan un puntito y puedes soltar archivos encima. Todo es opcional y se apaga con este botón.': ["An app bar at the bottom like the Mac's: icons grow under the mouse, open apps get a little dot and you can drop files on them. It's all optional and this switch turns it off.", "Une barre d'apps en bas comme sur Mac : les icônes grossissent au survol, les apps ouvertes ont un petit point et vous pouvez y déposer des fichiers. Tout est facultatif et ce bouton l'éteint."],
    'Tamaño': ['Size', 'Taille'],
    'Más pequeño si tienes muchas apps en el Dock.': ['Smaller if you have lots of apps in the Dock.', "Plus petit si vous avez beaucoup d'apps dans le Dock."],
    'Zoom al pasar el ratón': ['Zoom on hover', 'Zoom au survol'],
    'Los iconos crecen como en macOS.': ['Icons grow like on macOS.', 'Les icônes grossissent comme sur macOS.'],
    'Iconos estilo Mac': ['Mac-style icons', 'Icônes façon Mac'],
    'Cada icono en una baldosa redondeada con el color de la app. Apágalo para ver los iconos originales de Windows.': ["Each icon on a rounded tile in the app's color. Turn it off to see the original Windows icons.", "Chaque icône sur une tuile arrondie à la couleur de l'app. Désactivez-le pour voir les icônes d'origine de Windows."],
    'Cuándo se ve': ['When it shows', "Quand il s'affiche"],
    '“Siempre visible”: el Dock se queda fijo abajo. “Inteligente”: se esconde cuando una ventana lo tapa. “Ocultar”: solo sale al llevar el ratón abajo. En juegos y videos a pantalla completa siempre se quita.': ['“Always visible”: the Dock stays put at the bottom. “Smart”: it hides when a window covers it. “Hide”: it only comes out when you move the mouse to the bottom. In full-screen games and videos it always steps aside.', "« Toujours visible » : le Dock reste fixe en bas. « Intelligent » : il se cache quand une fenêtre le recouvre. « Masquer » : il n'apparaît qu'en amenant la souris en bas. Dans les jeux et vidéos en plein écran, il s'efface toujours."],
    'Siempre visible': ['Always visible', 'Toujours visible'],
    'Inteligente': ['Smart', 'Intelligent'],
    'Ocultar': ['Hide', 'Masquer'],
    'Desactivar la barra de Windows': ['Turn off the Windows taskbar', 'Désactiver la barre de Windows'],
    'El Dock ocupa su sitio y la barra ya no vuelve a salir al pasar el ratón por abajo. Solo mientras el Dock está encendido: al apagarlo o cerrar Tidemark la barra vuelve exactamente como estaba.': ['The Dock takes its place and the taskbar no longer pops up when you move the mouse to the bottom. Only while the Dock is on: turn it off or close Tidemark and the taskbar comes back exactly as it was.', "Le Dock prend sa place et la barre ne réapparaît plus quand la souris passe en bas. Seulement tant que le Dock est allumé : en l'éteignant ou en fermant Tidemark, la barre revient exactement comme avant."],
    'Barra de menús': ['Menu bar', 'Barre des menus'],
    'Arriba a la izquierda, como en el Mac: el nombre de la app que usas y sus menús Archivo, Edición, Ver y Ventana, “Forzar salida”, apagar y, con el Explorador delante, el menú Ir (Documentos, Descargas…).': ["Top left, like on the Mac: the name of the app you're using and its File, Edit, View and Window menus, “Force Quit”, shut down and, with File Explorer in front, the Go menu (Documents, Downloads…).", "En haut à gauche, comme sur Mac : le nom de l'app utilisée et ses menus Fichier, Édition, Présentation et Fenêtre, « Forcer à quitter », éteindre et, avec l'Explorateur au premier plan, le menu Aller (Documents, Téléchargements…)."],
    'Centro de control': ['Control Center', 'Centre de contrôle'],
    'Arriba a la derecha, como en el Mac: hora, Wi-Fi y batería. Pasa el ratón por encima para el volumen, el brillo, Wi-Fi, Bluetooth, proyectar a una tele, notificaciones y apagar.': ['Top right, like on the Mac: time, Wi-Fi and battery. Hover over it for volume, brightness, Wi-Fi, Bluetooth, casting to a TV, notifications and shut down.', "En haut à droite, comme sur Mac : heure, Wi-Fi et batterie. Survolez-le pour le volume, la luminosité, le Wi-Fi, le Bluetooth, la diffusion vers une télé, les notifications et l'extinction."],
    'Estilo': ['Style', 'Style'],
    'Dock, Centro de control, menús y widgets de cristal, con brillo en los bordes y el fondo animado asomando por detrás.': ['Glass Dock, Control Center, menus and widgets, with shiny edges and your animated wallpaper peeking through.', 'Dock, Centre de contrôle, menus et widgets en verre, avec des bords brillants et le fond animé qui transparaît.'],
    'Transparencia del cristal': ['Glass transparency', 'Transparence du verre'],
    'Más a la derecha, más transparente.': ['Further right, more see-through.', 'Plus à droite, plus transparent.'],
    'Tus widgets': ['Your widgets', 'Vos widgets'],
    'Ninguno todavía.': ['None yet.', "Aucun pour l'instant."],
    'Editar widgets': ['Edit widgets', 'Modifier les widgets'],
    'Reloj, calendario, el tiempo, batería, música, notas y hora mundial. En el editor los mueves arrastrando, cambias su tamaño (S / M / L), los quitas con “−” y añades más. Se ven en el escritorio de la pantalla principal, encima de tu fondo de Tidemark y detrás de los iconos.': ["Clock, calendar, weather, battery, music, notes and world clock. In the editor you drag them around, change their size (S / M / L), remove them with “−” and add more. They show on the main display's desktop, over your Tidemark wallpaper and behind the icons.", "Horloge, calendrier, météo, batterie, musique, notes et heure mondiale. Dans l'éditeur, vous les déplacez en les faisant glisser, changez leur taille (S / M / L), les retirez avec « − » et en ajoutez d'autres. Ils s'affichent sur le bureau de l'écran principal, au-dessus de votre fond Tidemark et derrière les icônes."],
    'Ciudad para el tiempo': ['City for the weather', 'Ville pour la météo'],
    'Datos de Open-Meteo, gratis y sin cuenta.': ['Data from Open-Meteo, free and no account needed.', "Données d'Open-Meteo, gratuites et sans compte."],
    'Ej.: Lyon': ['E.g. Lyon', 'Ex. : Lyon'],
    'Apps en el Dock': ['Apps in the Dock', 'Apps dans le Dock'],
    'Truco: clic derecho en una app abierta del Dock ›': ['Tip: right-click an open app in the Dock ›', 'Astuce : clic droit sur une app ouverte du Dock ›'],
    'Mantener en el Dock': ['Keep in Dock', 'Garder dans le Dock'],
    '. Arrastra un icono hacia arriba para quitarlo, o de lado para cambiarlo de sitio.': ['. Drag an icon up to remove it, or sideways to move it.', '. Faites glisser une icône vers le haut pour la retirer, ou sur le côté pour la déplacer.'],
    'Añadir una app… (escribe su nombre)': ['Add an app… (type its name)', 'Ajouter une app… (tapez son nom)'],
    'Iconos estilo Mac en el escritorio': ['Mac-style icons on the desktop', 'Icônes façon Mac sur le bureau'],
    'Cambia el icono de los accesos directos de tu escritorio por la versión redondeada. Tidemark guarda los originales: al apagarlo vuelven tal cual.': ["Swaps your desktop shortcuts' icons for the rounded version. Tidemark keeps the originals: turn it off and they come back as they were.", "Remplace l'icône des raccourcis de votre bureau par la version arrondie. Tidemark garde les originales : en le désactivant, elles reviennent telles quelles."],
    'El aspecto del Explorador de archivos no se puede cambiar sin programas que modifican Windows por dentro; Tidemark no toca el sistema, solo usa opciones oficiales que se pueden deshacer.': ["File Explorer's look can't be changed without programs that modify Windows from the inside; Tidemark doesn't touch the system, it only uses official options that can be undone.", "L'apparence de l'Explorateur de fichiers ne peut pas changer sans des programmes qui modifient Windows de l'intérieur ; Tidemark ne touche pas au système, il n'utilise que des options officielles réversibles."],
    'Todo está pensado para gastar lo mínimo. Lo normal es no tocar nada.': ["Everything is designed to use as little as possible. Usually you don't need to touch a thing.", 'Tout est pensé pour consommer le moins possible. En général, inutile de toucher à quoi que ce soit.'],
    'Pausa inteligente': ['Smart pause', 'Pause intelligente'],
    'Si una ventana o un juego tapa el escritorio, el fondo se congela y deja la tarjeta gráfica libre.': ['If a window or a game covers the desktop, the wallpaper freezes and leaves the graphics card alone.', 'Si une fenêtre ou un jeu recouvre le bureau, le fond se fige et laisse la carte graphique tranquille.'],
    'Siempre activa': ['Always on', 'Toujours active'],
    'Pausar con batería': ['Pause on battery', 'Pause sur batterie'],
    'En portátiles, el fondo se queda quieto cuando no está enchufado.': ['On laptops, the wallpaper stays still when unplugged.', "Sur les portables, le fond reste immobile quand il n'est pas branché."],
    'Sonido de los videos': ['Video sound', 'Son des vidéos'],
    'Apagado por defecto.': ['Off by default.', 'Désactivé par défaut.'],
    'Encaje': ['Framing', 'Cadrage'],
    'Rellenar recorta los bordes; Ajustar muestra el video entero.': ['Fill crops the edges; Fit shows the whole video.', 'Remplir rogne les bords ; Ajuster montre toute la vidéo.'],
    'Rellenar': ['Fill', 'Remplir'],
    'Ajustar': ['Fit', 'Ajuster'],
    'Fluidez de escenas': ['Scene smoothness', 'Fluidité des scènes'],
    'Más FPS se ve más suave pero gasta más. 30 es el punto dulce.': ['More FPS looks smoother but uses more. 30 is the sweet spot.', "Plus de FPS, c'est plus fluide mais ça consomme plus. 30, c'est l'idéal."],
    'Lista automática': ['Auto playlist', 'Liste automatique'],
    'Cambiar de fondo solo': ['Change wallpaper automatically', 'Changer de fond tout seul'],
    'Pasa al siguiente fondo cada cierto tiempo.': ['Moves on to the next wallpaper every so often.', 'Passe au fond suivant de temps en temps.'],
    'Siguiente': ['Next', 'Suivant'],
    'Cada': ['Every', 'Fréquence'],
    'Orden aleatorio': ['Shuffle', 'Ordre aléatoire'],
    'Solo favoritos': ['Favorites only', 'Favoris uniquement'],
    'Usa solo los fondos marcados con corazón (mínimo 2).': ['Only uses wallpapers marked with a heart (at least 2).', "N'utilise que les fonds marqués d'un cœur (2 minimum)."],
    'Barra de tareas': ['Taskbar', 'Barre des tâches'],
    'Estilo de la barra': ['Taskbar style', 'Style de la barre'],
    'Oscura translúcida o del color de tu fondo (cambia sola cuando cambia el fondo). “Normal” deja Windows exactamente como estaba.': ["Translucent dark or your wallpaper's color (it changes by itself when the wallpaper does). “Normal” leaves Windows exactly as it was.", 'Sombre translucide ou couleur de votre fond (elle change toute seule avec le fond). « Normal » laisse Windows exactement comme avant.'],
    'Oscura': ['Dark', 'Sombre'],
    'Color del fondo': ['Wallpaper color', 'Couleur du fond'],
    'Color actual del fondo': ['Current wallpaper color', 'Couleur actuelle du fond'],
    'Tidemark lo saca de tu fondo y lo oscurece para que el texto se lea bien.': ['Tidemark takes it from your wallpaper and darkens it so text stays readable.', "Tidemark la tire de votre fond et l'assombrit pour que le texte reste lisible."],
    'Ocultar la barra automáticamente': ['Auto-hide the taskbar', 'Masquer la barre automatiquement'],
    'Se configura en Windows: Comportamiento de la barra de tareas › Ocultar automáticamente.': ["It's set in Windows: Taskbar behaviors › Automatically hide the taskbar.", 'Ça se règle dans Windows : Comportements de la barre des tâches › Masquer automatiquement.'],
    'Abrir ajustes de Windows': ['Open Windows settings', 'Ouvrir les paramètres Windows'],
    'Sistema': ['System', 'Système'],
    'Idioma': ['Language', 'Langue'],
    'Automático usa el idioma del sistema.': ['Automatic uses the system language.', 'Automatique utilise la langue du système.'],
    'Automático': ['Automatic', 'Automatique'],
    'Iniciar con el ordenador': ['Start with the computer', 'Lancer au démarrage'],
    'Tidemark arranca escondida en la bandeja y pone tus fondos.': ['Tidemark starts hidden in the tray and puts your wallpapers on.', 'Tidemark démarre caché dans la zone de notification et met vos fonds.'],
    'Actualizaciones': ['Updates', 'Mises à jour'],
    'Tidemark busca versiones nuevas sola al arrancar y cada 6 horas.': ['Tidemark checks for new versions by itself at startup and every 6 hours.', 'Tidemark recherche les nouvelles versions tout seul au démarrage et toutes les 6 heures.'],
    'Buscar ahora': ['Check now', 'Vérifier'],
    'Cerrar esta ventana no apaga los fondos: Tidemark sigue en la bandeja del sistema, junto al reloj.': ["Closing this window doesn't turn off the wallpapers: Tidemark stays in the system tray, next to the clock.", "Fermer cette fenêtre n'éteint pas les fonds : Tidemark reste dans la zone de notification, près de l'horloge."],
    'Esc para cerrar': ['Esc to close', 'Échap pour fermer'],
    'Cerrar': ['Close', 'Fermer'],
    'Poner fondo': ['Set wallpaper', 'Mettre en fond'],
    'Suelta para añadir a la biblioteca': ['Drop to add to the library', 'Déposez pour ajouter à la bibliothèque'],

    // --- Settings window: texts built by its script ---
    'Video': ['Video', 'Vidéo'],
    'Imagen': ['Image', 'Image'],
    'En vivo': ['Live', 'En direct'],
    'En pausa · tapado por ventanas': ['Paused · covered by windows', 'En pause · masqué par des fenêtres'],
    'En pausa · pantalla completa': ['Paused · full screen', 'En pause · plein écran'],
    'En pausa · con batería': ['Paused · on battery', 'En pause · sur batterie'],
    'En pausa (manual)': ['Paused (by hand)', 'En pause (manuelle)'],
    'En pausa': ['Paused', 'En pause'],
    'Principal': ['Main', 'Principal'],
    'Pantalla {n}': ['Display {n}', 'Écran {n}'],
    'En {n}': ['On {n}', 'Sur {n}'],
    'Puesto': ['In use', 'En place'],
    'Poner en todas': ['Set on all', 'Mettre partout'],
    'Ver a pantalla completa': ['View full screen', 'Voir en plein écran'],
    'Pasa el ratón para verlo en movimiento': ['Hover to see it move', 'Survolez pour le voir bouger'],
    'Barra de Windows': ['Windows taskbar', 'Barre Windows'],
    'Barra de Windows oculta': ['Windows taskbar hidden', 'Barre Windows masquée'],
    'Barra de Windows visible': ['Windows taskbar shown', 'Barre Windows visible'],
    'Mostrar u ocultar la barra de tareas de Windows': ['Show or hide the Windows taskbar', 'Afficher ou masquer la barre des tâches Windows'],
    'Cerrar Tidemark del todo (vuelven la barra y el fondo de Windows)': ['Quit Tidemark completely (the Windows taskbar and wallpaper come back)', 'Quitter complètement Tidemark (la barre et le fond de Windows reviennent)'],
    'Mostrar / ocultar barra de Windows': ['Show / hide the Windows taskbar', 'Afficher / masquer la barre Windows'],
    'Salir de Tidemark': ['Quit Tidemark', 'Quitter Tidemark'],
    'Posición': ['Position', 'Position'],
    'Abajo como en el Mac, o pegado a la izquierda o a la derecha de la pantalla.': ['At the bottom like on the Mac, or against the left or right edge of the screen.', "En bas comme sur Mac, ou collé à gauche ou à droite de l'écran."],
    'Abajo': ['Bottom', 'En bas'],
    'Izquierda': ['Left', 'Gauche'],
    'Derecha': ['Right', 'Droite'],
    'Fuerza del zoom': ['Zoom strength', 'Force du zoom'],
    'Cuánto crecen los iconos al pasar el ratón.': ['How much icons grow on hover.', 'De combien les icônes grossissent au survol.'],
    'Color del Dock': ['Dock color', 'Couleur du Dock'],
    '“Del fondo” toma el color de tu fondo animado.': ['“Wallpaper” takes the color of your animated wallpaper.', '« Du fond » prend la couleur de votre fond animé.'],
    'Cristal': ['Glass', 'Verre'],
    'Oscuro': ['Dark', 'Sombre'],
    'Claro': ['Light', 'Clair'],
    'Del fondo': ['Wallpaper', 'Du fond'],
    'Convertir con Tidemark': ['Convert with Tidemark', 'Convertir avec Tidemark'],
    '¿Salir de Tidemark?': ['Quit Tidemark?', 'Quitter Tidemark ?'],
    'Se apagan los fondos animados, la Isla, el Dock, la barra de menús y el buscador. Vuelven la barra y el fondo de Windows hasta que abras Tidemark otra vez.': ['The animated wallpapers, the Island, the Dock, the menu bar and the search turn off. The Windows taskbar and wallpaper come back until you open Tidemark again.', "Les fonds animés, l'Île, le Dock, la barre des menus et la recherche s'éteignent. La barre et le fond de Windows reviennent jusqu'à ce que vous rouvriez Tidemark."],
    'Convertir archivos': ['Convert files', 'Convertir des fichiers'],
    'Arrastra una foto, un video, un audio o un documento encima de la Isla y elige el formato en la rueda. También vale soltarlo en el icono de Tidemark del Dock, o elegirlo aquí.': ["Drag a photo, video, audio or document onto the Island and pick the format on the wheel. You can also drop it on Tidemark's icon in the Dock, or choose it here.", "Faites glisser une photo, une vidéo, un son ou un document sur l'Île et choisissez le format sur la roue. Vous pouvez aussi le déposer sur l'icône de Tidemark dans le Dock, ou le choisir ici."],
    'Elegir archivos…': ['Choose files…', 'Choisir des fichiers…'],
    'Guía de bienvenida': ['Welcome tour', 'Visite guidée'],
    'Pim te enseña en un minuto todo lo que puede hacer Tidemark.': ['Pim shows you everything Tidemark can do in one minute.', 'Pim vous montre en une minute tout ce que Tidemark sait faire.'],
    'Ver la guía con Pim': ['Take the tour with Pim', 'Suivre le guide avec Pim'],
    'Aprender con Pim': ['Learn with Pim', 'Apprendre avec Pim'],
    'Mini-guías: Pim te enseña a hacer una cosa concreta': ['Mini-guides: Pim teaches you one specific thing', 'Mini-guides : Pim vous apprend une chose précise'],
    'Pim te enseña en un minuto todo lo que puede hacer Tidemark, o paso a paso una sola cosa (convertir un archivo, poner un fondo…).': ['Pim shows you everything Tidemark can do in one minute, or one single thing step by step (converting a file, setting a wallpaper…).', 'Pim vous montre en une minute tout ce que Tidemark sait faire, ou une seule chose pas à pas (convertir un fichier, mettre un fond…).'],
    'Buscar apps, archivos o en la web': ['Search apps, files or the web', 'Rechercher des apps, des fichiers ou sur le web'],
    'Intro para copiar': ['Enter to copy', 'Entrée pour copier'],
    'Buscar en la web': ['Search the web', 'Rechercher sur le web'],
    'Archivos': ['Files', 'Fichiers'],
    'Calculadora': ['Calculator', 'Calculatrice'],
    'Web': ['Web', 'Web'],
    'Maximizar': ['Maximize', 'Agrandir'],
    'Restaurar': ['Restore', 'Restaurer'],
    'Borrar': ['Delete', 'Supprimer'],
    'Quitar de favoritos': ['Remove from favorites', 'Retirer des favoris'],
    'Añadir a favoritos': ['Add to favorites', 'Ajouter aux favoris'],
    'Incluido': ['Included', 'Inclus'],
    'Poner en': ['Set on', 'Mettre sur'],
    'Todas': ['All', 'Tous'],
    'Ahora en tu escritorio': ['Now on your desktop', 'En ce moment sur votre bureau'],
    'Ver': ['View', 'Voir'],
    'Quitar': ['Remove', 'Retirer'],
    'Elige un fondo en la Biblioteca': ['Pick a wallpaper in the Library', 'Choisissez un fond dans la Bibliothèque'],
    'Escritorio visible': ['Desktop visible', 'Bureau visible'],
    'Reanudar': ['Resume', 'Reprendre'],
    '{n} en el escritorio': ['{n} on the desktop', '{n} sur le bureau'],
    '“{name}” no se puede reproducir. Usa MP4 (H.264/H.265) o WebM.': ["“{name}” can't be played. Use MP4 (H.264/H.265) or WebM.", '« {name} » ne peut pas être lu. Utilisez MP4 (H.264/H.265) ou WebM.'],
    '“{name}” añadido': ['“{name}” added', '« {name} » ajouté'],
    '{n} fondos añadidos': ['{n} wallpapers added', '{n} fonds ajoutés'],
    '¿Borrar “{name}” de la biblioteca? Se elimina la copia guardada en Tidemark.': ['Delete “{name}” from the library? The copy saved in Tidemark will be removed.', 'Supprimer « {name} » de la bibliothèque ? La copie enregistrée dans Tidemark sera effacée.'],
    'Barra de tareas como antes': ['Taskbar back to normal', 'Barre des tâches comme avant'],
    'Barra de tareas actualizada': ['Taskbar updated', 'Barre des tâches mise à jour'],
    'Todavía no hay apps ancladas.': ['No pinned apps yet.', "Aucune app épinglée pour l'instant."],
    'Quitar del Dock': ['Remove from Dock', 'Retirer du Dock'],
    'No encontré esa app en el menú Inicio.': ["Couldn't find that app in the Start menu.", 'Impossible de trouver cette app dans le menu Démarrer.'],
    'No pude leer las apps del menú Inicio: {e}': ["Couldn't read the Start menu's apps: {e}", 'Impossible de lire les apps du menu Démarrer : {e}'],
    '{name} añadida al Dock': ['{name} added to the Dock', '{name} ajoutée au Dock'],
    'Se desactiva en cuanto enciendas el Dock': ["It'll turn off as soon as you turn the Dock on", 'Elle se désactivera dès que vous allumerez le Dock'],
    '{n} iconos del escritorio con estilo Mac': ['{n} desktop icons now Mac-style', '{n} icônes du bureau en style Mac'],
    '{n} iconos devueltos a como estaban': ['{n} icons restored', '{n} icônes restaurées'],
    'Versión {v} · las actualizaciones llegan solas por la Microsoft Store.': ['Version {v} · updates arrive automatically through the Microsoft Store.', 'Version {v} · les mises à jour arrivent automatiquement par le Microsoft Store.'],
    'Tienes la {cur}. <b>Hay una versión nueva: {new}</b>. Se descarga, se instala y Tidemark se reinicia sola.': ['You have {cur}. <b>A new version is available: {new}</b>. It downloads, installs and Tidemark restarts by itself.', "Vous avez la {cur}. <b>Une nouvelle version est disponible : {new}</b>. Elle se télécharge, s'installe et Tidemark redémarre tout seul."],
    'Actualizar a {v}': ['Update to {v}', 'Mettre à jour vers {v}'],
    'Versión {v} · comprobando si hay una nueva…': ['Version {v} · checking for a new one…', "Version {v} · recherche d'une nouvelle version…"],
    'Versión {v}. No pude comprobar ahora (¿sin internet?).': ["Version {v}. Couldn't check right now (no internet?).", "Version {v}. Vérification impossible pour le moment (pas d'internet ?)."],
    'Versión {v} · estás al día. Tidemark busca versiones nuevas sola.': ["Version {v} · you're up to date. Tidemark checks for new versions by itself.", 'Version {v} · vous êtes à jour. Tidemark recherche les nouvelles versions tout seul.'],
    'Descargando…': ['Downloading…', 'Téléchargement…'],
    'Descargando… {p} %': ['Downloading… {p} %', 'Téléchargement… {p} %'],
    'Buscando…': ['Checking…', 'Recherche…'],
    'Ya tienes la última versión': ['You already have the latest version', 'Vous avez déjà la dernière version'],
    'No se pudo actualizar desde la app: descarga la versión nueva en downloads.quenby-os.example': ["Couldn't update from the app: download the new version at downloads.quenby-os.example", "Mise à jour impossible depuis l'app : téléchargez la nouvelle version sur downloads.quenby-os.example"],
    'Enciende la Isla primero': ['Turn on the Island first', "Allumez d'abord l'Île"],
    'Hola desde Tidemark': ['Hello from Tidemark', 'Bonjour de Tidemark'],
    'Así se ven los avisos en la Isla': ['This is how alerts look on the Island', "Voici à quoi ressemblent les alertes sur l'Île"],

    // --- Desktop widgets and the widget editor ---
    'Reloj': ['Clock', 'Horloge'],
    'Calendario': ['Calendar', 'Calendrier'],
    'El tiempo': ['Weather', 'Météo'],
    'Batería': ['Battery', 'Batterie'],
    'Notas': ['Notes', 'Notes'],
    'Hora mundial': ['World clock', 'Horloge mondiale'],
    'París': ['Paris', 'Paris'],
    'Londres': ['London', 'Londres'],
    'Nueva York': ['New York', 'New York'],
    'Ciudad de México': ['Mexico City', 'Mexico'],
    'Los Ángeles': ['Los Angeles', 'Los Angeles'],
    'Bogotá': ['Bogotá', 'Bogota'],
    'Tokio': ['Tokyo', 'Tokyo'],
    'Shanghái': ['Shanghai', 'Shanghai'],
    'Dubái': ['Dubai', 'Dubaï'],
    'Sídney': ['Sydney', 'Sydney'],
    'Despejado': ['Clear', 'Dégagé'],
    'Casi despejado': ['Mostly clear', 'Peu nuageux'],
    'Algo nublado': ['Partly cloudy', 'Partiellement nuageux'],
    'Nublado': ['Cloudy', 'Nuageux'],
    'Niebla': ['Fog', 'Brouillard'],
    'Llovizna': ['Drizzle', 'Bruine'],
    'Lluvia': ['Rain', 'Pluie'],
    'Lluvia fuerte': ['Heavy rain', 'Forte pluie'],
    'Nieve': ['Snow', 'Neige'],
    'Mucha nieve': ['Heavy snow', 'Fortes chutes de neige'],
    'Chubascos': ['Showers', 'Averses'],
    'Chubascos fuertes': ['Heavy showers', 'Fortes averses'],
    'Tormenta': ['Thunderstorm', 'Orage'],
    'L M X J V S D': ['M T W T F S S', 'L M M J V S D'],
    'EL TIEMPO': ['WEATHER', 'MÉTÉO'],
    'Escribe tu ciudad en Tidemark › Escritorio': ['Type your city in Tidemark › Desktop', 'Saisissez votre ville dans Tidemark › Bureau'],
    'Cargando…': ['Loading…', 'Chargement…'],
    'Máx. {max}° · Mín. {min}°': ['High {max}° · Low {min}°', 'Max. {max}° · Min. {min}°'],
    'BATERÍA': ['BATTERY', 'BATTERIE'],
    'Este equipo no tiene batería': ['This computer has no battery', "Cet ordinateur n'a pas de batterie"],
    'Cargando': ['Charging', 'En charge'],
    'MÚSICA': ['MUSIC', 'MUSIQUE'],
    'Nada sonando': ['Nothing playing', 'Rien en lecture'],
    'Pon música y aparece aquí': ['Play some music and it shows up here', 'Lancez de la musique et elle apparaît ici'],
    'SONANDO': ['PLAYING', 'EN LECTURE'],
    'EN PAUSA': ['PAUSED', 'EN PAUSE'],
    'NOTAS': ['NOTES', 'NOTES'],
    'Escribe aquí…': ['Type here…', 'Écrivez ici…'],
    'Edita los widgets para escribir aquí.': ['Edit the widgets to write here.', 'Modifiez les widgets pour écrire ici.'],
    'HORA MUNDIAL': ['WORLD CLOCK', 'HORLOGE MONDIALE'],
    'No encuentro esa ciudad': ["Can't find that city", 'Ville introuvable'],
    'Sin conexión': ['No connection', 'Pas de connexion'],
    'Arrastra para mover · S / M / L para el tamaño · − para quitar · con la cuadrícula se colocan solos, bien espaciados': ['Drag to move · S / M / L for size · − to remove · with the grid they line up by themselves, nicely spaced', 'Glissez pour déplacer · S / M / L pour la taille · − pour retirer · avec la grille, ils se placent tout seuls, bien espacés'],
    'Añadir:': ['Add:', 'Ajouter :'],
    'Cuadrícula: {v}': ['Grid: {v}', 'Grille : {v}'],
    'Cuadrícula: sí': ['Grid: yes', 'Grille : oui'],
    'sí': ['yes', 'oui'],
    'no': ['no', 'non'],
    'Restablecer': ['Reset', 'Réinitialiser'],
    'Listo': ['Done', 'Terminé'],
    'No se pudieron leer los widgets guardados: {e}': ["Couldn't read the saved widgets: {e}", 'Impossible de lire les widgets enregistrés : {e}'],
    'No se pudieron guardar los widgets: {e}': ["Couldn't save the widgets: {e}", "Impossible d'enregistrer les widgets : {e}"],
    'Una nota tiene {n} bytes y caben {max}: acórtala para guardar': ['A note has {n} bytes and {max} fit: shorten it to save', 'Une note fait {n} octets pour {max} possibles : raccourcissez-la pour enregistrer'],
    'Quedan {n} bytes': ['{n} bytes left', 'Encore {n} octets'],
    'Nota llena: lo que no cabía no se ha añadido': ["Note full: what didn't fit was left out", "Note pleine : ce qui ne tenait pas n'a pas été ajouté"],
    'Sobran {n} bytes: acorta la nota para guardarla': ['{n} bytes too many: shorten the note to save it', '{n} octets de trop : raccourcissez la note pour l\'enregistrer'],

    // --- Island ---
    'Ahora': ['Now', 'Maintenant'],
    'Temporizador y ambiente': ['Timer and ambience', 'Minuteur et ambiance'],
    'Atajos': ['Shortcuts', 'Raccourcis'],
    'Pulsa': ['Press', 'Appuyez sur'],
    'Convertir': ['Convert', 'Convertir'],
    'y elige una foto, un video o un audio': ['and pick a photo, video or audio file', 'et choisissez une photo, une vidéo ou un son'],
    'Anterior': ['Previous', 'Précédent'],
    'Reproducir / pausar': ['Play / pause', 'Lecture / pause'],
    'Pon música o un vídeo y aparece aquí': ['Play music or a video and it shows up here', "Lancez de la musique ou une vidéo, elle s'affiche ici"],
    'Relajarse y concentrarse': ['Relax and focus', 'Se détendre et se concentrer'],
    'Pasar al siguiente fondo': ['Next wallpaper', 'Passer au fond suivant'],
    'Fondo': ['Wallpaper', 'Fond'],
    'Convertir una foto, un video o un audio': ['Convert a photo, video or audio file', 'Convertir une photo, une vidéo ou un son'],
    'Cancelar': ['Cancel', 'Annuler'],
    'Temporizador': ['Timer', 'Minuteur'],
    '25 minutos': ['25 minutes', '25 minutes'],
    'Calma': ['Calm', 'Calme'],
    'Mar': ['Sea', 'Mer'],
    'Blanco': ['White', 'Blanc'],
    'Marrón': ['Brown', 'Brun'],
    'Suelta para convertir': ['Drop to convert', 'Déposez pour convertir'],
    'Fotos, videos y audios': ['Photos, videos and audio', 'Photos, vidéos et sons'],
    'Para videos y audios hace falta FFmpeg': ['Videos and audio need FFmpeg', 'Les vidéos et les sons ont besoin de FFmpeg'],
    'Es gratis y de código abierto. Tidemark no lo incluye para seguir pesando 1 MB.': ["It's free and open source. Tidemark doesn't bundle it so it stays at 1 MB.", "C'est gratuit et open source. Tidemark ne l'inclut pas pour rester à 1 Mo."],
    'Instalar FFmpeg': ['Install FFmpeg', 'Installer FFmpeg'],
    'Convirtiendo…': ['Converting…', 'Conversion…'],
    '{a} de {b} · ': ['{a} of {b} · ', '{a} sur {b} · '],
    'a {fmt}': ['to {fmt}', 'en {fmt}'],
    '{n} archivos': ['{n} files', '{n} fichiers'],
    '¿A qué lo convierto?': ['Convert it to what?', 'Je le convertis en quoi ?'],
    'No puedo convertir esto': ["I can't convert this", 'Je ne peux pas convertir ceci'],
    'Prueba con una foto, un video o un audio': ['Try a photo, video or audio file', 'Essayez avec une photo, une vidéo ou un son'],
    'No se pudo convertir': ["Couldn't convert", 'Conversion impossible'],
    'No se pudo controlar la música': ["Couldn't control the music", 'Impossible de piloter la musique'],
    'No se pudo abrir la música': ["Couldn't open the music", "Impossible d'ouvrir la musique"],
    'No se pudo cambiar el fondo': ["Couldn't change the wallpaper", 'Impossible de changer de fond'],
    'No se pudieron elegir los archivos': ["Couldn't choose the files", 'Impossible de choisir les fichiers'],
    'No se pudo cancelar': ["Couldn't cancel", "Impossible d'annuler"],
    'No se pudo instalar FFmpeg': ["Couldn't install FFmpeg", "Impossible d'installer FFmpeg"],
    'No se pudo mostrar': ["Couldn't show it", "Impossible de l'afficher"],
    '{n} archivos listos': ['{n} files ready', '{n} fichiers prêts'],
    '{n} con error · ': ['{n} with errors · ', '{n} en erreur · '],
    'Toca para ver dónde está': ['Tap to see where it is', 'Touchez pour voir où il se trouve'],
    'Error desconocido': ['Unknown error', 'Erreur inconnue'],
    'Pomodoro terminado · toma 5 minutos': ['Pomodoro done · take 5 minutes', 'Pomodoro terminé · prenez 5 minutes'],
    'Tu temporizador terminó': ['Your timer is done', 'Votre minuteur est terminé'],

    // --- Control Center ---
    'Proyectar': ['Cast', 'Projeter'],
    'Pantalla o tele': ['Screen or TV', 'Écran ou télé'],
    'Notificaciones': ['Notifications', 'Notifications'],
    'Ajustes rápidos de Windows': ['Windows quick settings', 'Paramètres rapides de Windows'],
    'Pantalla': ['Display', 'Écran'],
    'Ajustes de pantalla': ['Display settings', "Paramètres d'affichage"],
    'Sonido': ['Sound', 'Son'],
    'Silenciar': ['Mute', 'Couper le son'],
    'Salida de sonido': ['Sound output', 'Sortie audio'],
    'Bloquear': ['Lock', 'Verrouiller'],
    'Suspender': ['Sleep', 'Veille'],
    'Reiniciar': ['Restart', 'Redémarrer'],
    'Apagar': ['Shut down', 'Éteindre'],
    'Ajustes…': ['Settings…', 'Réglages…'],
    'Activado': ['On', 'Activé'],
    'Desactivado': ['Off', 'Désactivé'],
    'No disponible': ['Not available', 'Indisponible'],
    'Batería {p} %': ['Battery {p} %', 'Batterie {p} %'],
    ' · cargando': [' · charging', ' · en charge'],

    // --- Dock glass icons ---
    'Iconos de cristal': ['Glass icons', 'Icônes en verre'],
    'Cada icono sobre una baldosa de cristal translúcido con brillo (Liquid Glass). Sustituye al estilo Mac.': ['Each icon on a shiny translucent glass tile (Liquid Glass). Replaces the Mac style.', 'Chaque icône sur une tuile de verre translucide et brillante (Liquid Glass). Remplace le style Mac.'],

    // --- Start window ---
    'Buscar en tus apps': ['Search your apps', 'Rechercher dans vos apps'],
    'Todas las apps': ['All apps', 'Toutes les apps'],
    'Resultados': ['Results', 'Résultats'],
    'No encontré ninguna app con ese nombre.': ["I couldn't find an app with that name.", 'Aucune app ne porte ce nom.'],
    'Buscador': ['Search', 'Recherche'],
    'Menú Inicio de Windows': ['Windows Start menu', 'Menu Démarrer de Windows'],

    // --- Control Center panels ---
    'Más ajustes de Wi-Fi de Windows': ['More Windows Wi-Fi settings', 'Plus de paramètres Wi-Fi de Windows'],
    'Buscar redes': ['Find networks', 'Rechercher des réseaux'],
    'Abrir Bluetooth de Windows': ['Open Windows Bluetooth', 'Ouvrir le Bluetooth de Windows'],
    'Para conectar o quitar un dispositivo, Windows lo hace en su propia página de Bluetooth.': ['To connect or remove a device, Windows does it on its own Bluetooth page.', 'Pour connecter ou retirer un appareil, Windows passe par sa propre page Bluetooth.'],
    'Más ajustes de sonido de Windows': ['More Windows sound settings', 'Plus de paramètres audio de Windows'],
    'Brillo': ['Brightness', 'Luminosité'],
    'Esta pantalla no deja cambiar el brillo desde Windows (pasa con los monitores externos). Usa los botones del monitor.': ["This display doesn't let Windows change its brightness (it happens with external monitors). Use the monitor's buttons.", "Cet écran ne laisse pas Windows changer sa luminosité (c'est le cas des moniteurs externes). Utilisez les boutons du moniteur."],
    'Luz nocturna': ['Night light', 'Éclairage nocturne'],
    'Proyectar a otra pantalla': ['Cast to another screen', 'Projeter sur un autre écran'],
    'Más ajustes de pantalla de Windows': ['More Windows display settings', "Plus de paramètres d'affichage de Windows"],
    'Ahorro de batería': ['Battery saver', 'Économiseur de batterie'],
    'Ahorro de batería de Windows': ['Windows battery saver', 'Économiseur de batterie de Windows'],
    'Energía y suspensión': ['Power & sleep', 'Alimentation et mise en veille'],
    'Notificaciones de Windows': ['Windows notifications', 'Notifications de Windows'],
    'Ajustes de fecha y hora': ['Date & time settings', "Paramètres de date et d'heure"],
    'El Wi-Fi está apagado. Enciéndelo arriba a la derecha.': ['Wi-Fi is off. Turn it on at the top right.', 'Le Wi-Fi est éteint. Allumez-le en haut à droite.'],
    'Buscando redes…': ['Looking for networks…', 'Recherche de réseaux…'],
    'No pude leer las redes: {e}': ["Couldn't read the networks: {e}", 'Impossible de lire les réseaux : {e}'],
    'No veo redes cerca. Si Windows tiene la ubicación apagada, usa el botón de abajo.': ['No networks nearby. If Windows has location turned off, use the button below.', 'Aucun réseau à proximité. Si la localisation est désactivée dans Windows, utilisez le bouton ci-dessous.'],
    'Conectado': ['Connected', 'Connecté'],
    'Guardada': ['Saved', 'Enregistré'],
    'Con clave': ['Secured', 'Sécurisé'],
    'Abierta': ['Open', 'Ouvert'],
    'Clave de la red': ['Network password', 'Mot de passe du réseau'],
    'Conectar': ['Connect', 'Se connecter'],
    'Conectando…': ['Connecting…', 'Connexion…'],
    'El Bluetooth está apagado.': ['Bluetooth is off.', 'Le Bluetooth est désactivé.'],
    'Este equipo no tiene Bluetooth.': ['This computer has no Bluetooth.', "Cet ordinateur n'a pas de Bluetooth."],
    'Buscando dispositivos…': ['Looking for devices…', "Recherche d'appareils…"],
    'Emparejado': ['Paired', 'Associé'],
    'No hay dispositivos emparejados.': ['No paired devices.', 'Aucun appareil associé.'],
    'No pude leer los dispositivos: {e}': ["Couldn't read the devices: {e}", 'Impossible de lire les appareils : {e}'],
    'No hay salidas de sonido.': ['No sound outputs.', 'Aucune sortie audio.'],
    'Este equipo no tiene batería.': ['This computer has no battery.', "Cet ordinateur n'a pas de batterie."],
    'Cargada y enchufada.': ['Charged and plugged in.', 'Chargée et branchée.'],
    'Enchufado, cargando.': ['Plugged in, charging.', 'Branché, en charge.'],
    'Quedan unas {h} h {m} min con la batería.': ['About {h} h {m} min left on battery.', 'Environ {h} h {m} min restantes sur batterie.'],
    'Con batería. Windows aún calcula cuánto queda.': ["On battery. Windows is still working out how much is left.", "Sur batterie. Windows calcule encore l'autonomie restante."],
    '¿Seguro?': ['Sure?', 'Sûr ?'],

    // --- Menu bar ---
    'Explorador': ['File Explorer', 'Explorateur'],
    'Archivo': ['File', 'Fichier'],
    'Edición': ['Edit', 'Édition'],
    'Ver@menu': ['View', 'Présentation'],
    'Ir': ['Go', 'Aller'],
    'Ventana': ['Window', 'Fenêtre'],
    'Ayuda': ['Help', 'Aide'],
    'Acerca de este equipo': ['About this computer', 'À propos de cet ordinateur'],
    'Ajustes del sistema…': ['System Settings…', 'Réglages système…'],
    'Forzar salida…': ['Force Quit…', 'Forcer à quitter…'],
    'Administrador de tareas': ['Task Manager', 'Gestionnaire des tâches'],
    'Reiniciar…': ['Restart…', 'Redémarrer…'],
    'Apagar…': ['Shut Down…', 'Éteindre…'],
    'Bloquear pantalla': ['Lock Screen', "Verrouiller l'écran"],
    'Ajustes de Tidemark…': ['Tidemark Settings…', 'Réglages de Tidemark…'],
    'Ocultar {n}': ['Hide {n}', 'Masquer {n}'],
    'Salir de {n}': ['Quit {n}', 'Quitter {n}'],
    'Forzar salida de {n}': ['Force Quit {n}', 'Forcer {n} à quitter'],
    'Nueva ventana': ['New Window', 'Nouvelle fenêtre'],
    'Nueva pestaña': ['New Tab', 'Nouvel onglet'],
    'Abrir…': ['Open…', 'Ouvrir…'],
    'Guardar': ['Save', 'Enregistrer'],
    'Guardar como…': ['Save As…', 'Enregistrer sous…'],
    'Imprimir…': ['Print…', 'Imprimer…'],
    'Cerrar pestaña': ['Close Tab', "Fermer l'onglet"],
    'Cerrar ventana': ['Close Window', 'Fermer la fenêtre'],
    'Deshacer': ['Undo', 'Annuler'],
    'Rehacer': ['Redo', 'Rétablir'],
    'Cortar': ['Cut', 'Couper'],
    'Copiar': ['Copy', 'Copier'],
    'Pegar': ['Paste', 'Coller'],
    'Seleccionar todo': ['Select All', 'Tout sélectionner'],
    'Buscar…': ['Find…', 'Rechercher…'],
    'Pantalla completa': ['Full Screen', 'Plein écran'],
    'Acercar': ['Zoom In', 'Zoom avant'],
    'Alejar': ['Zoom Out', 'Zoom arrière'],
    'Tamaño real': ['Actual Size', 'Taille réelle'],
    'Recargar': ['Reload', 'Actualiser'],
    'Documentos': ['Documents', 'Documents'],
    'Descargas': ['Downloads', 'Téléchargements'],
    'Imágenes@carpeta': ['Pictures', 'Images'],
    'Vídeos': ['Videos', 'Vidéos'],
    'Aplicaciones': ['Applications', 'Applications'],
    'Este equipo': ['This PC', 'Ce PC'],
    'Papelera': ['Recycle Bin', 'Corbeille'],
    'Minimizar': ['Minimize', 'Réduire'],
    'Ayuda de {n}': ['{n} Help', 'Aide de {n}'],
    'Ctrl+Mayús+S': ['Ctrl+Shift+S', 'Ctrl+Maj+S'],
    'Forzar salida de una app': ['Force quit an app', 'Forcer une app à quitter'],
    'Si una app no responde, ciérrala aquí. Lo que no hayas guardado se pierde.': ["If an app isn't responding, close it here. Anything unsaved is lost.", "Si une app ne répond pas, fermez-la ici. Ce qui n'est pas enregistré sera perdu."],
    'Forzar salida': ['Force Quit', 'Forcer à quitter'],
    'No hay apps abiertas.': ['No open apps.', 'Aucune app ouverte.'],
    'No pude leer las apps abiertas: {e}': ["Couldn't read the open apps: {e}", 'Impossible de lire les apps ouvertes : {e}'],
    '¿Seguro? Pulsa otra vez': ['Sure? Press again', 'Sûr ? Appuyez encore'],

    // --- Dock ---
    'Abrir': ['Open', 'Ouvrir'],
    'Mostrar en el Explorador': ['Show in File Explorer', "Afficher dans l'Explorateur"],
    'Salir': ['Quit', 'Quitter'],
    'Activar ocultación automática': ['Turn on auto-hide', 'Activer le masquage automatique'],
    'Desactivar ocultación automática': ['Turn off auto-hide', 'Désactiver le masquage automatique'],
    'Ajustes del Dock…': ['Dock Settings…', 'Réglages du Dock…'],
    'Abrir con {name}': ['Open with {name}', 'Ouvrir avec {name}'],
    'Suelta para añadir al Dock': ['Drop to add to the Dock', 'Déposez pour ajouter au Dock'],

    // --- Mac section of the settings window ---
    'Mac': ['Mac', 'Mac'],
    'Cosas pensadas para tu MacBook: la Isla en el notch, atajos rápidos y que todo esté bien instalado.': ['Things made for your MacBook: the Island in the notch, quick shortcuts and making sure everything is properly installed.', "Des choses pensées pour votre MacBook : l'Île dans l'encoche, des raccourcis rapides et une installation comme il faut."],
    'Atajos rápidos': ['Quick shortcuts', 'Raccourcis rapides'],
    'Mantener el Mac despierto': ['Keep the Mac awake', 'Garder le Mac éveillé'],
    'La pantalla no se apaga ni el Mac se duerme mientras esté encendido (como Amphetamine). Se apaga solo al cerrar Tidemark.': ["The screen won't turn off and the Mac won't sleep while it's on (like Amphetamine). It turns itself off when you close Tidemark.", "L'écran ne s'éteint pas et le Mac ne se met pas en veille tant que c'est activé (comme Amphetamine). Ça se désactive tout seul en fermant Tidemark."],
    'Modo oscuro': ['Dark mode', 'Mode sombre'],
    'Cambia el aspecto de todo el Mac. La primera vez macOS pide permiso (Automatización).': ['Changes the look of the whole Mac. The first time, macOS asks for permission (Automation).', "Change l'apparence de tout le Mac. La première fois, macOS demande l'autorisation (Automatisation)."],
    'Iconos del escritorio': ['Desktop icons', 'Icônes du bureau'],
    'Escóndelos para una pantalla limpia al grabar o compartir.': ['Hide them for a clean screen when recording or sharing.', 'Masquez-les pour un écran net quand vous enregistrez ou partagez.'],
    'Archivos ocultos en el Finder': ['Hidden files in Finder', 'Fichiers cachés dans le Finder'],
    'Muestra los archivos que empiezan por punto.': ['Shows the files that start with a dot.', 'Affiche les fichiers qui commencent par un point.'],
    'Volumen': ['Volume', 'Volume'],
    'Apagar pantalla y protector': ['Display off and screen saver', 'Écran éteint et économiseur'],
    'Para cuando te levantas un momento.': ['For when you step away for a moment.', 'Pour quand vous vous absentez un instant.'],
    'Apagar pantalla': ['Turn off display', "Éteindre l'écran"],
    'Protector': ['Screen saver', 'Économiseur'],
    'La Isla en el notch': ['The Island in the notch', "L'Île dans l'encoche"],
    'Reloj y música a los lados del notch': ['Clock and music beside the notch', "Horloge et musique autour de l'encoche"],
    'La hora y la batería salen a izquierda y derecha de la cámara; la música enseña la carátula y el ecualizador en los hombros. Al pasar el ratón se abre hacia abajo.': ['Time and battery show left and right of the camera; music shows the cover and equalizer on the sides. Hover and it opens downwards.', "L'heure et la batterie s'affichent à gauche et à droite de la caméra ; la musique montre la pochette et l'égaliseur sur les côtés. Au survol, elle s'ouvre vers le bas."],
    'Esconder la Isla en pantalla completa': ['Hide the Island in full screen', "Masquer l'Île en plein écran"],
    'Apagado = la Isla siempre está visible, también con una app a pantalla completa.': ['Off = the Island is always visible, even with a full-screen app.', "Désactivé = l'Île reste toujours visible, même avec une app en plein écran."],
    'Portapapeles': ['Clipboard', 'Presse-papiers'],
    'Historial del portapapeles': ['Clipboard history', 'Historique du presse-papiers'],
    'Guarda lo último que copias para volver a pegarlo. Solo vive en la memoria: se borra al cerrar Tidemark y está apagado por defecto.': ["Keeps what you copied last so you can paste it again. It only lives in memory: it's cleared when you close Tidemark and it's off by default.", "Garde ce que vous copiez pour le recoller plus tard. Il ne vit qu'en mémoire : il s'efface à la fermeture de Tidemark et il est désactivé par défaut."],
    'Permisos': ['Permissions', 'Autorisations'],
    'Automatización': ['Automation', 'Automatisation'],
    'Hace falta para el modo oscuro y para controlar Spotify o Música si el sistema no deja leer la canción.': ["Needed for dark mode and to control Spotify or Music if the system won't let us read the song.", 'Nécessaire pour le mode sombre et pour piloter Spotify ou Musique si le système ne laisse pas lire la chanson.'],
    'Abrir ajustes': ['Open settings', 'Ouvrir les réglages'],
    'Abrir al iniciar sesión': ['Open at login', 'Ouvrir à la connexion'],
    'Para que la Isla esté siempre. También se puede en Ajustes › General › Items de inicio.': ['So the Island is always there. You can also do it in Settings › General › Login Items.', "Pour que l'Île soit toujours là. Aussi possible dans Réglages › Général › Ouverture."],
    'Si quieres que Tidemark avise también fuera de la Isla.': ['If you want Tidemark to let you know outside the Island too.', "Si vous voulez que Tidemark vous prévienne aussi en dehors de l'Île."],
    'Funciona: leo lo que suena en todo el Mac': ["Working: I can read what's playing across the Mac", 'Ça marche : je lis ce qui joue sur tout le Mac'],
    'Arrancando…': ['Starting…', 'Démarrage…'],
    'Modo básico: solo Spotify y Música (el sistema no dejó leer más)': ["Basic mode: Spotify and Music only (the system didn't allow more)", "Mode de base : Spotify et Musique seulement (le système n'a pas permis plus)"],
    'Apagado': ['Off', 'Désactivé'],
    'Tu Mac': ['Your Mac', 'Votre Mac'],
    'Sí ({w} × {h})': ['Yes ({w} × {h})', 'Oui ({w} × {h})'],
    'No tiene': ['None', 'Aucune'],
    'Música del sistema': ['System music', 'Musique du système'],
    'Instalación': ['Installation', 'Installation'],
    'En Aplicaciones': ['In Applications', 'Dans Applications'],
    'No está en Aplicaciones': ['Not in Applications', 'Pas dans Applications'],
    'Mover a Aplicaciones': ['Move to Applications', 'Déplacer dans Applications'],
    'Silenciado': ['Muted', 'Muet'],
    'Clic para copiar otra vez': ['Click to copy again', 'Cliquez pour recopier'],
    'Borrar historial': ['Clear history', "Effacer l'historique"],
    'Aún no has copiado nada': ["You haven't copied anything yet", "Vous n'avez encore rien copié"],
    'Calidad de los fondos de video': ['Video wallpaper quality', 'Qualité des fonds vidéo'],
    'Los videos 4K pesan mucho y pueden ir a tirones. Al añadir un video, Tidemark crea una copia más ligera (límite 60 fps) con esta resolución. “Automática” usa 1440p en la pantalla del portátil y 4K en una pantalla grande. Tu archivo original no se toca.': ["4K videos are heavy and can stutter. When you add a video, Tidemark makes a lighter copy (60 fps max) at this resolution. “Automatic” uses 1440p on the laptop screen and 4K on a large display. Your original file isn't touched.", "Les vidéos 4K sont lourdes et peuvent saccader. Quand vous ajoutez une vidéo, Tidemark en crée une copie plus légère (60 ips max.) à cette résolution. « Automatique » utilise 1440p sur l'écran du portable et 4K sur un grand écran. Votre fichier d'origine n'est pas modifié."],
    'Original': ['Original', 'Original'],
    'Optimizar mis videos': ['Optimize my videos', 'Optimiser mes vidéos'],
    'Aligera ahora los videos que ya añadiste (necesita FFmpeg, gratis; en Mac, si no lo tienes, usa 1080p con las herramientas de macOS).': ["Lightens the videos you've already added, right now (needs FFmpeg, free; on a Mac without it, uses 1080p with macOS's own tools).", 'Allège maintenant les vidéos déjà ajoutées (nécessite FFmpeg, gratuit ; sur Mac, sans lui, utilise 1080p avec les outils de macOS).'],
    'Optimizar': ['Optimize', 'Optimiser'],
    'No tienes videos propios todavía': ["You don't have any videos of your own yet", "Vous n'avez pas encore de vidéos à vous"],

    // --- Settings window: what failed when the back end does not answer ---
    'No pude leer el estado de Tidemark: {e}': ["Couldn't read Tidemark's state: {e}", "Impossible de lire l'état de Tidemark : {e}"],
    '{cmd} no responde. Vuelve a intentarlo.': ["{cmd} isn't answering. Try again.", '{cmd} ne répond pas. Réessayez.'],
  };

  const LANGS = ['es', 'en', 'fr'];
  const STORE_KEY = 'tidemark-lang';
  const ATTRS = ['title', 'placeholder', 'aria-label'];
  const SKIP = new Set(['SCRIPT', 'STYLE', 'SVG', 'svg', 'NOSCRIPT', 'TEXTAREA']);

  function normalise(v) {
    const s = String(v == null ? '' : v).toLowerCase();
    if (s.startsWith('es')) return 'es';
    if (s.startsWith('fr')) return 'fr';
    return 'en';
  }

  function storedLang() {
    try {
      const v = window.localStorage.getItem(STORE_KEY);
      return LANGS.includes(v) ? v : null;
    } catch (_) {
      return null;
    }
  }

  let lang = storedLang() || normalise(navigator.language);

  function translate(text) {
    if (typeof text !== 'string') return text == null ? '' : String(text);
    if (lang !== 'es') {
      const pair = Object.prototype.hasOwnProperty.call(DICT, text) ? DICT[text] : null;
      if (pair) return pair[lang === 'en' ? 0 : 1];
      return text;
    }
    const at = text.indexOf('@', 1);
    if (at > 0 && Object.prototype.hasOwnProperty.call(DICT, text)) return text.slice(0, at);
    return text;
  }

  function fill(text, values) {
    if (!values || typeof values !== 'object') return text;
    return text.replace(/\{(\w+)\}/g, (m, name) =>
      Object.prototype.hasOwnProperty.call(values, name) && values[name] !== undefined ? String(values[name]) : m);
  }

  function tr(text, values) {
    return fill(translate(text), values);
  }

  function isKey(s) {
    return Object.prototype.hasOwnProperty.call(DICT, s);
  }

  // Source texts of the nodes and attributes already seen, so the page can be translated again.
  const textSource = new WeakMap(); // Text node -> Spanish source text
  const attrSource = new WeakMap(); // Element -> {attr: Spanish source value}

  function withCore(source) {
    const core = source.trim();
    const start = source.indexOf(core);
    return source.slice(0, start) + translate(core) + source.slice(start + core.length);
  }

  function insideSkipped(node, root) {
    for (let el = node.parentNode; el && el !== root.parentNode; el = el.parentNode) {
      if (el.nodeType === 1 && (SKIP.has(el.nodeName) || el.namespaceURI === 'http://www.w3.org/2000/svg')) return true;
    }
    return false;
  }

  function apply(root) {
    root = root || document.body;
    document.documentElement.setAttribute('lang', lang);
    if (!root) return;
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, {
      acceptNode(n) {
        return insideSkipped(n, root) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT;
      },
    });
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      let src = textSource.get(n);
      if (src === undefined) {
        if (!isKey(n.nodeValue.trim())) continue;
        src = n.nodeValue;
        textSource.set(n, src);
      }
      const out = withCore(src);
      if (n.nodeValue !== out) n.nodeValue = out;
    }
    const els = root.querySelectorAll ? root.querySelectorAll('[title],[placeholder],[aria-label]') : [];
    const list = root.nodeType === 1 && root.matches('[title],[placeholder],[aria-label]') ? [root, ...els] : els;
    for (const el of list) {
      let rec = attrSource.get(el);
      if (!rec) {
        rec = {};
        for (const a of ATTRS) {
          const v = el.getAttribute(a);
          if (v != null && isKey(v.trim())) rec[a] = v;
        }
        attrSource.set(el, rec);
      }
      for (const a in rec) {
        const out = withCore(rec[a]);
        if (el.getAttribute(a) !== out) el.setAttribute(a, out);
      }
    }
  }

  // A locale tag the Intl functions accept (a web view under LANG=C reports "C").
  function validTag(tag) {
    try {
      return Intl.getCanonicalLocales(tag).length > 0;
    } catch (_) {
      return false;
    }
  }

  function locale() {
    const own = navigator.language || '';
    if (own && normalise(own) === lang && validTag(own)) return own;
    return lang === 'es' ? 'es-ES' : lang === 'fr' ? 'fr-FR' : 'en-GB';
  }

  function change(value) {
    const next = LANGS.includes(value) ? value : normalise(value);
    try {
      window.localStorage.setItem(STORE_KEY, next);
    } catch (_) {
      /* no storage: the page still follows the back end */
    }
    if (next === lang) return;
    lang = next;
    if (typeof I18N.onchange === 'function') {
      apply(document.body);
      try {
        I18N.onchange(lang);
      } catch (e) {
        console.error(e);
      }
    } else {
      location.reload();
    }
  }

  const I18N = {
    tr,
    apply,
    locale,
    set: change,
    onchange: null,
    get lang() {
      return lang;
    },
    // Read by the dictionary checks of the page tests.
    get dict() {
      return DICT;
    },
  };
  Object.defineProperty(window, 'I18N', { value: I18N, writable: false, configurable: false });
  window.tr = tr;

  document.documentElement.setAttribute('lang', lang);
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', () => apply(document.body));
  }

  // Ask the back end once the page's own scripts have run, so that a page that sets a change hook
  // has set it before the first answer can arrive.
  function follow() {
    const tm = window.tidemark;
    if (!tm || typeof tm.invoke !== 'function') return;
    Promise.resolve()
      .then(() => tm.invoke('get_lang'))
      .then(change, () => {});
    Promise.resolve()
      .then(() => tm.listen('farrow:lang', (ev) => change(ev && ev.payload)))
      .catch(() => {});
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', follow);
  else follow();
})();
