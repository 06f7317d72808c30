#pragma once

// At start-up, on a database without a stored key: creates it (crear_clave_maestra_inicial) and
// tells the user where its file went. Does nothing when a key is stored.
void inicializar_clave_maestra();
