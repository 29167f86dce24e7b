// The product's web page; the native side carries the same address.
export const PRODUCT_URL = 'https://tandrel.corvale.example';
