#include "appkit/KitTexts.h"

namespace corvanel::appkit
{
// de, uk, ru, cs, es, fr, it, pl, pt, ro, tr
const std::array<KitText, 17> kitTexts { {
    { "{product} {version} ({format}). Click for updates",
      { "{product} {version} ({format}). Klicken für Updates",
        "{product} {version} ({format}). Натисніть, щоб відкрити оновлення",
        "{product} {version} ({format}). Нажмите, чтобы открыть обновления",
        "{product} {version} ({format}). Kliknutím otevřeš aktualizace",
        "{product} {version} ({format}). Haga clic para ver las actualizaciones",
        "{product} {version} ({format}). Cliquez pour les mises à jour",
        "{product} {version} ({format}). Clicchi per gli aggiornamenti",
        "{product} {version} ({format}). Kliknij, aby zobaczyć aktualizacje",
        "{product} {version} ({format}). Clique para ver as atualizações",
        "{product} {version} ({format}). Dă clic pentru actualizări",
        "{product} {version} ({format}). Güncellemeler için tıkla" } },
    { "Check for updates",
      { "Nach Updates suchen", "Перевірити оновлення", "Проверить обновления", "Zkontrolovat aktualizace",
        "Buscar actualizaciones", "Rechercher des mises à jour", "Cercare aggiornamenti", "Sprawdź aktualizacje",
        "Procurar atualizações", "Caută actualizări", "Güncellemeleri denetle" } },
    { "Automatically, once a day",
      { "Automatisch, einmal am Tag", "Автоматично, раз на день", "Автоматически, раз в день",
        "Automaticky, jednou denně", "Automáticamente, una vez al día", "Automatiquement, une fois par jour",
        "Automaticamente, una volta al giorno", "Automatycznie, raz dziennie", "Automaticamente, uma vez por dia",
        "Automat, o dată pe zi", "Otomatik, günde bir kez" } },
    { "Asks GitHub for the latest release. Nothing is sent to us.",
      { "Fragt GitHub nach der neuesten Version. An uns wird nichts gesendet.",
        "Питає GitHub про останню версію. Нам нічого не надсилається.",
        "Спрашивает у GitHub последнюю версию. Нам ничего не отправляется.",
        "Zeptá se GitHubu na nejnovější verzi. Nám se nic neposílá.",
        "Pregunta a GitHub por la última versión. No se nos envía nada.",
        "Demande à GitHub la dernière version. Rien ne nous est envoyé.",
        "Chiede a GitHub l'ultima versione. Non ci viene inviato nulla.",
        "Pyta GitHub o najnowszą wersję. Nic nie trafia do nas.",
        "Pergunta ao GitHub qual é a versão mais recente. Nada é enviado para nós.",
        "Întreabă GitHub care e cea mai nouă versiune. Nu ni se trimite nimic.",
        "GitHub'a en son sürümü sorar. Bize hiçbir şey gönderilmez." } },
    { "The request goes to github.com, which sees your IP address and this product's name and version. Nothing "
      "reaches the maker, and the versions are compared here on your machine.",
      { "Die Anfrage geht an github.com; GitHub sieht Ihre IP-Adresse sowie Namen und Version dieses Produkts. Beim "
        "Hersteller kommt nichts an, und die Versionen werden hier auf Ihrem Rechner verglichen.",
        "Запит іде на github.com: GitHub бачить вашу IP-адресу, назву й версію цього продукту. До розробника нічого "
        "не доходить, а версії порівнюються тут, на вашому комп'ютері.",
        "Запрос уходит на github.com: GitHub видит ваш IP-адрес, название и версию этого продукта. До разработчика "
        "ничего не доходит, а версии сравниваются здесь, на вашем компьютере.",
        "Požadavek jde na github.com, který uvidí tvou IP adresu a název a verzi tohoto produktu. K výrobci se nic "
        "nedostane a verze se porovnávají tady, na tvém počítači.",
        "La solicitud va a github.com, que ve su dirección IP y el nombre y la versión de este producto. Al "
        "fabricante no le llega nada, y las versiones se comparan aquí, en su equipo.",
        "La requête va à github.com, qui voit votre adresse IP ainsi que le nom et la version de ce produit. Rien "
        "n'arrive chez l'éditeur, et les versions sont comparées ici, sur votre machine.",
        "La richiesta va a github.com, che vede il suo indirizzo IP e il nome e la versione di questo prodotto. Al "
        "produttore non arriva nulla, e le versioni vengono confrontate qui, sul suo computer.",
        "Zapytanie trafia do github.com, który widzi twój adres IP oraz nazwę i wersję tego produktu. Do twórcy nic "
        "nie trafia, a wersje są porównywane tutaj, na twoim komputerze.",
        "A solicitação vai para o github.com, que vê seu endereço IP e o nome e a versão deste produto. Nada chega "
        "ao fabricante, e as versões são comparadas aqui, no seu computador.",
        "Cererea ajunge la github.com, care îți vede adresa IP și numele și versiunea acestui produs. La producător "
        "nu ajunge nimic, iar versiunile sunt comparate aici, pe calculatorul tău.",
        "İstek github.com'a gider; GitHub IP adresini ve bu ürünün adını ve sürümünü görür. Üreticiye hiçbir şey "
        "ulaşmaz, sürümler burada, senin bilgisayarında karşılaştırılır." } },
    { "Asks {site} for the latest release.",
      { "Fragt {site} nach der neuesten Version.", "Питає {site} про останню версію.",
        "Спрашивает у {site} последнюю версию.", "Zeptá se webu {site} na nejnovější verzi.",
        "Pregunta a {site} por la última versión.", "Demande à {site} la dernière version.",
        "Chiede a {site} l'ultima versione.", "Pyta stronę {site} o najnowszą wersję.",
        "Pergunta ao {site} qual é a versão mais recente.", "Întreabă {site} care e cea mai nouă versiune.",
        "En son sürümü {site} sitesine sorar." } },
    { "The request goes to {site}, the maker's site, which sees your IP address and this product's name and version. "
      "Nothing else is sent, and the versions are compared here on your machine.",
      { "Die Anfrage geht an {site}, die Website des Herstellers; sie sieht Ihre IP-Adresse sowie Namen und Version "
        "dieses Produkts. Sonst wird nichts gesendet, und die Versionen werden hier auf Ihrem Rechner verglichen.",
        "Запит іде на {site}, сайт розробника: він бачить вашу IP-адресу, назву й версію цього продукту. Більше "
        "нічого не надсилається, а версії порівнюються тут, на вашому комп'ютері.",
        "Запрос уходит на {site}, сайт разработчика: он видит ваш IP-адрес, название и версию этого продукта. "
        "Больше ничего не отправляется, а версии сравниваются здесь, на вашем компьютере.",
        "Požadavek jde na {site}, web výrobce, který uvidí tvou IP adresu a název a verzi tohoto produktu. Nic "
        "dalšího se neposílá a verze se porovnávají tady, na tvém počítači.",
        "La solicitud va a {site}, el sitio del fabricante, que ve su dirección IP y el nombre y la versión de este "
        "producto. No se envía nada más, y las versiones se comparan aquí, en su equipo.",
        "La requête va à {site}, le site de l'éditeur, qui voit votre adresse IP ainsi que le nom et la version de "
        "ce produit. Rien d'autre n'est envoyé, et les versions sont comparées ici, sur votre machine.",
        "La richiesta va a {site}, il sito del produttore, che vede il suo indirizzo IP e il nome e la versione di "
        "questo prodotto. Non viene inviato nient'altro, e le versioni vengono confrontate qui, sul suo computer.",
        "Zapytanie trafia do {site}, strony twórcy, która widzi twój adres IP oraz nazwę i wersję tego produktu. Nic "
        "więcej nie jest wysyłane, a wersje są porównywane tutaj, na twoim komputerze.",
        "A solicitação vai para o {site}, o site do fabricante, que vê seu endereço IP e o nome e a versão deste "
        "produto. Nada mais é enviado, e as versões são comparadas aqui, no seu computador.",
        "Cererea ajunge la {site}, site-ul producătorului, care îți vede adresa IP și numele și versiunea acestui "
        "produs. Nu se trimite nimic altceva, iar versiunile sunt comparate aici, pe calculatorul tău.",
        "İstek üreticinin sitesi {site} adresine gider; site IP adresini ve bu ürünün adını ve sürümünü görür. Başka "
        "hiçbir şey gönderilmez, sürümler burada, senin bilgisayarında karşılaştırılır." } },
    { "Like the app?",
      { "Gefällt Ihnen die App?", "Застосунок до вподоби?", "Зашло приложение?", "Líbí se ti aplikace?",
        "¿Le gusta la aplicación?", "L'appli vous plaît ?", "Le piace l'app?", "Podoba ci się aplikacja?",
        "Curtiu o app?", "Îți place aplicația?", "Uygulamayı beğendin mi?" } },
    { "Close",
      { "Schließen", "Закрити", "Закрыть", "Zavřít", "Cerrar", "Fermer", "Chiudere", "Zamknij", "Fechar", "Închide",
        "Kapat" } },
    { "Copy build stamp",
      { "Build-Stempel kopieren", "Скопіювати штамп збірки", "Скопировать штамп сборки",
        "Kopírovat razítko sestavení", "Copiar el sello de compilación", "Copier le tampon de build",
        "Copiare il timbro di build", "Kopiuj stempel kompilacji", "Copiar o carimbo da build",
        "Copiază ștampila de build", "Derleme damgasını kopyala" } },
    { "copied",
      { "kopiert", "скопійовано", "скопировано", "zkopírováno", "copiado", "copié", "copiato", "skopiowano",
        "copiado", "copiat", "kopyalandı" } },
    { "Checking for updates",
      { "Suche nach Updates", "Перевіряємо оновлення", "Проверяем обновления", "Kontroluji aktualizace",
        "Buscando actualizaciones", "Recherche de mises à jour", "Ricerca aggiornamenti in corso",
        "Sprawdzam aktualizacje", "Procurando atualizações", "Se caută actualizări", "Güncellemeler denetleniyor" } },
    { "Could not check (offline?)",
      { "Prüfung fehlgeschlagen (offline?)", "Не вдалося перевірити (немає мережі?)",
        "Не удалось проверить (нет сети?)", "Nepodařilo se zkontrolovat (offline?)",
        "No se pudo comprobar (¿sin conexión?)", "Vérification impossible (hors ligne ?)",
        "Verifica non riuscita (offline?)", "Nie udało się sprawdzić (offline?)",
        "Não foi possível verificar (offline?)", "Verificarea a eșuat (offline?)", "Denetlenemedi (çevrimdışı mı?)" } },
    { "Up to date",
      { "Aktuell", "Остання версія", "Последняя версия", "Aktuální", "Actualizado", "À jour", "Aggiornato",
        "Aktualna wersja", "Atualizado", "La zi", "Güncel" } },
    { "Update available: v{version}, download",
      { "Update verfügbar: v{version}, herunterladen", "Є оновлення: v{version}, завантажити",
        "Есть обновление: v{version}, скачать", "Je dostupná aktualizace: v{version}, stáhnout",
        "Actualización disponible: v{version}, descargar", "Mise à jour disponible : v{version}, télécharger",
        "Aggiornamento disponibile: v{version}, scaricare", "Dostępna aktualizacja: v{version}, pobierz",
        "Atualização disponível: v{version}, baixar", "Actualizare disponibilă: v{version}, descarcă",
        "Güncelleme var: v{version}, indir" } },
    { "Latest release: v{version}, download",
      { "Neueste Version: v{version}, herunterladen", "Останній реліз: v{version}, завантажити",
        "Последний релиз: v{version}, скачать", "Nejnovější verze: v{version}, stáhnout",
        "Última versión: v{version}, descargar", "Dernière version : v{version}, télécharger",
        "Ultima versione: v{version}, scaricare", "Najnowsze wydanie: v{version}, pobierz",
        "Versão mais recente: v{version}, baixar", "Cea mai nouă versiune: v{version}, descarcă",
        "En son sürüm: v{version}, indir" } },
    { "Download",
      { "Herunterladen", "Завантажити", "Скачать", "Stáhnout", "Descargar", "Télécharger", "Scaricare", "Pobierz",
        "Baixar", "Descarcă", "İndir" } },
} };
} // namespace corvanel::appkit
